// Reading a name that is a FIFO: whether a read returns by itself, without
// a test that hangs when it does not.
#pragma once

#include <filesystem>
#include <functional>

namespace testsupport {

// Runs read on a thread of its own; true when it returned within the hang
// limit. A read still waiting then (for a writer, in open or read) is
// released by opening the FIFO for writing and closing it again, so the test
// fails instead of hanging, and the thread is joined.
bool ReturnsWithoutAWriter(const std::filesystem::path &fifo, const std::function<void()> &read);

} // namespace testsupport
