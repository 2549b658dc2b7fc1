#include "player/main/state/MainState.h"

#include "player/playback/PlayList.h"

MainState Main;
ListFileTexts ListFiles;

void ResetMainState() noexcept
{
    MainState &m = Main;
    m.MainTask = nullptr;
    m.RequestSignal = -1;
    m.Host = nullptr;
    m.OtherInstanceFound = false;
    m.FirstStart = false;
    m.InstanceMultiple = 0;
    m.SkinFlag = 0;
    m.RexxServerStarted = false;
    m.ApplicationID = 0;
    m.ApplicationPort = nullptr;
    m.MainAppWindow = nullptr;
    m.Charset = "ISO-8859-1";
    m.CodePage = 1;
    m.AissMajor = m.AissMinor = 0;
    m.AppDirPath.clear();
    m.Args = StartArguments{};
    m.ProgramIcon = nullptr;
    m.ScreenModeId = 0xFFFFFFFFu;
    m.PubScreenName.clear();
    m.SkinProgress = false;
    m.NonStyleGuideMenus = false;
    m.PositionRestored = 0;
    m.List.reset();
    m.Argv.clear();
}
