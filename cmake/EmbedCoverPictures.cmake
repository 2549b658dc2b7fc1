# cmake -DDIR=<folder of the JPEGs> -DOUT=<file.cpp> -P EmbedCoverPictures.cmake
# Writes the file-information window's two built-in cover pictures
# (file.jpg, stream.jpg) as byte arrays.
set(body "// Generated from player/reaction/covers/*.jpg by cmake/EmbedCoverPictures.cmake.\n")
string(APPEND body "#include \"player/reaction/InfoWindow.h\"\n\nnamespace {\n")
foreach(name file stream)
  file(READ ${DIR}/${name}.jpg hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "constexpr std::uint8_t k_${name}[] = {${bytes}};\n")
endforeach()
string(APPEND body "} // namespace\n\nstd::span<const std::uint8_t> BuiltInCoverPicture(bool stream) noexcept\n{\n")
string(APPEND body "    return stream ? std::span<const std::uint8_t>(k_stream) : std::span<const std::uint8_t>(k_file);\n}\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
