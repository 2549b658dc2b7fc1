/*
 * Serves a named message port from a thread of its own, takes at most one message and replies as
 * the chosen answer says. The constructor waits on one promise until the name claim is settled,
 * and a second promise carries the command to Received. The destructor raises leaving_ before
 * joining, which ends either waiting loop in Serve.
 */
#include "support/FakeInstance.h"

#include "player/main/commands/ArexxHost.h"
#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecPorts.h"
#include "support/TestSupport.h"

namespace testsupport {

FakeInstance::FakeInstance(std::string name, Answer answer) : name_(std::move(name)), answer_(answer)
{
    thread_ = std::thread([this] { Serve(); });
    // Serve sets claimed_ before it fulfils this promise, so the plain bool is final once the
    // constructor returns.
    ready_.get_future().wait();
}

FakeInstance::~FakeInstance()
{
    leaving_ = true;
    thread_.join();
}

std::string FakeInstance::Received()
{
    return received_.get_future().get();
}

void FakeInstance::Serve()
{
    using namespace std::chrono_literals;
    exec::MsgPortPtr port = exec::MakeMsgPort();
    claimed_ = port && exec::AddPort(port.get(), name_);
    ready_.set_value();
    exec::Message *msg = nullptr;
    const auto end = std::chrono::steady_clock::now() + HangLimit(60s);
    while (claimed_ && !leaving_ && std::chrono::steady_clock::now() < end) {
        // Waiting in 50 ms slices lets the loop notice leaving_ and the time limit.
        if (exec::WaitPortFor(port.get(), 50ms)) {
            msg = exec::GetMsg(port.get());
            break;
        }
    }
    const exec::PacketMessage *packet = exec::AsPacketMessage(msg);
    // Fulfilled even when no message came, so Received gets an empty string instead of blocking.
    received_.set_value(packet ? packet->packet.command : std::string());
    if (!msg)
        return;
    switch (answer_) {
    case Answer::Ok:
        ReplyARexxMsg(msg, 0, 0, nullptr);
        break;
    case Answer::Closing:
        ReplyARexxMsg(msg, -20, kHostClosingText);
        break;
    case Answer::Refused:
        ReplyARexxMsg(msg, 10, 0, nullptr);
        break;
    case Answer::Never:
        while (!leaving_)
            std::this_thread::sleep_for(20ms);
        ReplyARexxMsg(msg, 0, 0, nullptr);
        break;
    }
}

} // namespace testsupport
