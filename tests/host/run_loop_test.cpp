// An exception that a handler lets out of an I/O thread's run loop is reported, and the
// loop goes on running the handlers after it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "io_worker.h"

namespace {

TEST(RunLoop, AHandlersExceptionLeavesTheLoopRunning) {
  IoWorker worker;
  int ran = 0;
  boost::asio::post(worker.context(), [] { throw std::length_error("field value too large"); });
  boost::asio::post(worker.context(), [] { throw 42; });
  boost::asio::post(worker.context(), [&] {
    ++ran;
    worker.ReleaseWork();  // out of work: the run ends by itself
  });
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(worker.RunPrimary());
  std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran, 1);
  EXPECT_NE(reported.find("field value too large"), std::string::npos) << reported;
  EXPECT_NE(reported.find("unknown type"), std::string::npos) << reported;
}

}  // namespace
