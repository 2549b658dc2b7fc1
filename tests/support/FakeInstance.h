// A running player's public port, faked in the test process for the start
// that hands its files over: it takes one command and answers it as told.
#pragma once

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace testsupport {

class FakeInstance {
public:
    enum class Answer {
        Ok,      // RC 0
        Closing, // 20 "Host closing down", as a player that ends; the port then goes
        Refused, // RC 10
        Never,   // holds the command unanswered until the instance goes
    };
    // Claims the name (exactly that one) on a task of its own. Every answer
    // but Never takes the port away right after the command's answer.
    FakeInstance(std::string name, Answer answer);
    ~FakeInstance();
    FakeInstance(const FakeInstance &) = delete;
    FakeInstance &operator=(const FakeInstance &) = delete;

    [[nodiscard]] bool Claimed() const { return claimed_; }
    // The command taken: "" when none came within the hang limit, or the
    // name could not be claimed. Once only.
    [[nodiscard]] std::string Received();

private:
    void Serve();

    std::string name_;
    Answer answer_;
    bool claimed_ = false;
    std::atomic<bool> leaving_{false};
    std::promise<void> ready_;
    std::promise<std::string> received_;
    std::thread thread_;
};

} // namespace testsupport
