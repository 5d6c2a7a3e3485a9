// The programs' runs where no fault from outside reaches: regfreeze's packing of a tune,
// whose every result from the library is checked in every build, and its message.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "freezer.hpp"
#include "regthaw.h"
#include "report.hpp"

namespace {

// A tune of three frames, all 0 but where a case says.
tune three_frames() {
    tune tune;
    tune.frame_count = 3;
    for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
        tune.registers[r].assign(3, 0);
    }
    return tune;
}

TEST(packing, frames_that_fit_their_registers_give_the_dump_of_the_fewest_bits) {
    tune tune = three_frames();
    tune.registers[0] = {1, 2, 3};
    std::vector<std::uint8_t> packed;
    status_details details;
    ASSERT_EQ(pack_tune(tune, packed, details), status_code::ok);
    std::vector<std::uint8_t> planes(REGTHAW_REGISTER_COUNT * 3);
    ASSERT_EQ(regthaw_decode(packed.data(), packed.size(), planes.data(), planes.size(), nullptr),
              REGTHAW_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(planes.begin(), planes.begin() + 3),
              (std::vector<std::uint8_t>{1, 2, 3}));
}

// A value that was not cut to its register's width: the encoder refuses it, and the run
// fails with the encoder's status rather than write an empty dump.
TEST(packing, a_refused_tune_fails_with_the_encoders_status_and_no_dump) {
    tune tune = three_frames();
    tune.registers[1][2] = 0x10; // register 1 holds 4 bits
    std::vector<std::uint8_t> packed(5, 0xAA);
    status_details details;
    const status_code status = pack_tune(tune, packed, details);
    EXPECT_EQ(status, status_code::packing_failed);
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(exit_status_for(status), 1);
    testing::internal::CaptureStdout();
    print_message(status, regfreeze_usage, details);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot pack the tune: the encoder returned REGTHAW_ERROR_VALUE_TOO_WIDE.\n");
}

} // namespace
