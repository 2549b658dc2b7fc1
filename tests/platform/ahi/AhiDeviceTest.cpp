/*
 * Sends requests to the audio device as a player would and checks what comes back: recorded
 * samples, an abort, error codes and the units that open. The fixture opens one unit into the
 * first request and copies it to the second, so both lead to the same unit and reply port. Its
 * tests choose the output through TARNVALE_AHI before they send anything, then fill a request,
 * send it and wait for it.
 */
#include "platform/ahi/Ahi.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using ahi::AHIRequest;

// One open unit with two requests on one reply port, as a player uses it.
class AhiDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ahi::AhiInit());
        port_ = exec::MakeMsgPort();
        ASSERT_TRUE(port_);
        a_ = exec::CreateIORequest<AHIRequest>(port_.get());
        b_ = exec::CreateIORequest<AHIRequest>(port_.get());
        // The copy below has to follow the open: b_ then carries the opened device and unit
        // without an open of its own, so TearDown closes a_ alone.
        ASSERT_EQ(exec::OpenDevice(ahi::kDeviceName, 0, a_, 0), 0);
        *b_ = *a_;
    }

    void TearDown() override
    {
        // The stream test has already called AhiQuit when this runs, so closing and quitting again
        // must both work after a shutdown.
        exec::CloseDevice(a_);
        exec::DeleteIORequest(a_);
        exec::DeleteIORequest(b_);
        ahi::AhiQuit();
    }

    // This volume and position pass samples through unchanged. The request holds just a pointer
    // into data, so the vector must outlive the playing.
    static void Fill(AHIRequest *req, std::vector<int16_t> &data, AHIRequest *link)
    {
        req->io_Command = exec::CMD_WRITE;
        req->io_Data = data.data();
        // The length is in bytes: 4000 samples give 8000, which is 2000 stereo frames.
        req->io_Length = static_cast<uint32_t>(data.size() * 2);
        req->ahir_Type = ahi::AHIST_S16S;
        req->ahir_Frequency = 44100;
        req->ahir_Volume = 0x20000;
        req->ahir_Position = 0x8000;
        req->ahir_Link = link;
    }

    testsupport::TempDir dir_;
    exec::MsgPortPtr port_;
    AHIRequest *a_ = nullptr;
    AHIRequest *b_ = nullptr;
};

std::vector<int16_t> WavSamples(const std::string &path)
{
    const std::string bytes = testsupport::ReadFile(path);
    std::vector<int16_t> samples;
    if (bytes.size() < 44)
        return samples;
    samples.resize((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

TEST_F(AhiDevice, LinkedRequestsPlayAsOneGaplessStream)
{
    const std::string out = dir_ / "out.wav";
    testsupport::ScopedEnv env("TARNVALE_AHI", "wav:" + out);
    std::vector<int16_t> first(4000), second(3000);
    // The ramps run from -2000 to 1999 and from 5000 to 7999, so no value repeats and a lost,
    // doubled or swapped sample shows.
    std::iota(first.begin(), first.end(), -2000);
    std::iota(second.begin(), second.end(), 5000);
    Fill(a_, first, nullptr);
    Fill(b_, second, a_);
    exec::SendIO(a_);
    exec::SendIO(b_);
    EXPECT_EQ(exec::WaitIO(a_), 0);
    EXPECT_EQ(exec::WaitIO(b_), 0);
    EXPECT_EQ(a_->io_Actual, first.size() * 2);
    ahi::AhiQuit(); // closes the sink, completing the file

    std::vector<int16_t> want(first);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(WavSamples(out), want);
}

TEST_F(AhiDevice, AbortComesBackAtOnce)
{
    testsupport::ScopedEnv env("TARNVALE_AHI", "null");
    std::vector<int16_t> long_(44100 * 2 * 20, 1); // twenty seconds
    Fill(a_, long_, nullptr);
    exec::SendIO(a_);
    // The null output keeps real time by default, so the sound cannot have ended before the abort.
    exec::AbortIO(a_);
    EXPECT_EQ(exec::WaitIO(a_), exec::IOERR_ABORTED);
    EXPECT_TRUE(exec::CheckIO(a_));
}

TEST_F(AhiDevice, BadRequestsAreRefused)
{
    testsupport::ScopedEnv env("TARNVALE_AHI", "null");
    std::vector<int16_t> data(16, 0);
    struct Case {
        uint16_t command;
        uint32_t type;
        bool nullData;
        uint32_t frequency;
        int error;
    };
    // Each row spoils one field of a valid request, which ties the error to that field.
    const Case cases[] = {
        {exec::CMD_READ, ahi::AHIST_S16S, false, 44100, exec::IOERR_NOCMD},
        {exec::CMD_WRITE, 99, false, 44100, exec::IOERR_NOCMD},
        {exec::CMD_WRITE, ahi::AHIST_S16S, true, 44100, exec::IOERR_BADADDRESS},
        {exec::CMD_WRITE, ahi::AHIST_S16S, false, 0, exec::IOERR_BADLENGTH},
    };
    for (const Case &c : cases) {
        // Filling afresh restores the data pointer that the third row clears.
        Fill(a_, data, nullptr);
        a_->io_Command = c.command;
        a_->ahir_Type = c.type;
        a_->ahir_Frequency = c.frequency;
        if (c.nullData)
            a_->io_Data = nullptr;
        EXPECT_EQ(exec::DoIO(a_), c.error) << c.command << " " << c.type;
    }
}

TEST(AhiUnits, OnlyUnitsZeroToThreeOpen)
{
    ASSERT_TRUE(ahi::AhiInit());
    auto port = exec::MakeMsgPort();
    auto *req = exec::CreateIORequest<AHIRequest>(port.get());
    for (uint32_t unit = 0; unit < 6; ++unit) {
        const int error = exec::OpenDevice(ahi::kDeviceName, unit, req, 0);
        EXPECT_EQ(error, unit < 4 ? 0 : exec::IOERR_OPENFAIL) << unit;
        if (error == 0)
            exec::CloseDevice(req);
        // Made anew each round, so that units 4 and 5 cannot inherit the panning of unit 3.
        ahi::AudioAttrs attrs;
        EXPECT_EQ(ahi::GetAudioAttrs(unit, attrs), unit < 4);
        EXPECT_EQ(attrs.panning, unit < 4);
    }
    exec::DeleteIORequest(req);
}

} // namespace
