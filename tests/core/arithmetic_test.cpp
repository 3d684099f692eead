/*
 * Checks one exact product and quotient: 6 * 7 / 2 is 21.
 */
#include "core/sound_format.h"
#include <gtest/gtest.h>
TEST(Arithmetic, Placeholder) { EXPECT_EQ(MulDiv32(6, 7, 2), 21); }
