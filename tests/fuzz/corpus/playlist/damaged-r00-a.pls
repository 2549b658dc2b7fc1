[playlist]
NumberOfEntries=2«File1Œa.mp3
Title1=T
Lengtÿÿÿÿ
File2=b.flaƒ
Version=2
