// A program the program-start tests start.
//
//   StartedPeer handed OUT      writes the bytes handed to it to OUT, or
//                               "<none>" when none came; a second take
//                               must find nothing ("<twice>" otherwise)
//   StartedPeer waits OUT       after EndWithStarter writes its pid to
//                               OUT.pid, waits for the break and then
//                               writes "break" to OUT; ends with 3 when its
//                               starter had gone already
//   StartedPeer starter OUT     starts "waits OUT.tied" tied to itself and
//                               "waits OUT.free" not, writes their
//                               starts to OUT ("started"), then waits to
//                               be killed
//
// OUT is written beside itself and renamed, so a reader sees all or nothing.
#include "platform/dos/Dos.h"
#include "platform/exec/ExecTasks.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

bool WriteWhole(const std::string &target, std::string_view bytes)
{
    const std::string temp = target + ".part";
    std::FILE *out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written && std::rename(temp.c_str(), target.c_str()) == 0;
}

int Handed(const std::string &out)
{
    const std::optional<std::string> bytes = dos::TakeHandedBytes(1u << 24);
    if (dos::TakeHandedBytes(1u << 24))
        return WriteWhole(out, "<twice>") ? 0 : 2;
    return WriteWhole(out, bytes ? *bytes : std::string("<none>")) ? 0 : 2;
}

int Waits(const std::string &out)
{
    (void)exec::ExecInit();
    if (!dos::EndWithStarter())
        return 3;
    if (!WriteWhole(out + ".pid", std::to_string(getpid())))
        return 2;
    (void)exec::Wait(exec::SIGBREAKF_CTRL_C);
    return WriteWhole(out, "break") ? 0 : 2;
}

int Starter(const std::string &self, const std::string &out)
{
    (void)exec::ExecInit();
    const std::vector<std::string> tied{self, "waits", out + ".tied"};
    const std::vector<std::string> free{self, "waits", out + ".free"};
    if (!dos::StartProgram(tied, dos::ProgramStart{dos::ProgramOutput::Inherit, true, {}}) ||
        !dos::StartProgram(free, dos::ProgramStart{dos::ProgramOutput::Inherit, false, {}}))
        return 2;
    if (!WriteWhole(out, "started"))
        return 2;
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const std::string_view mode = argv[1];
    if (mode == "handed")
        return Handed(argv[2]);
    if (mode == "waits")
        return Waits(argv[2]);
    if (mode == "starter")
        return Starter(dos::GetProgramName(), argv[2]);
    return 2;
}
