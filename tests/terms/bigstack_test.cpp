#include "terms/bigstack.h"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kora {
namespace {

TEST(BigStack, AnExceptionReachesTheCaller) {
    // Out of memory on the large stack is reported where the work was asked for.
    EXPECT_THROW(runWithStack([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_THROW(runWithStack([] { throw std::runtime_error("x"); }), std::runtime_error);
    int ran = 0;
    EXPECT_TRUE(runWithStack([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace kora
