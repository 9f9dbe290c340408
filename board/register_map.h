// The board's register map: the word each register sits at in the register window, and its name.
// This is the one place the library states them; the board's registers take their names from
// here when built and their words from here when placed. The fields' masks are part of the
// register types (board/registers.h).
#pragma once

#include <cstdint>

namespace register_map {

struct Word {
  std::int32_t index;
  const char* name;
};

inline constexpr Word enable_status{0, "enable_status"};
inline constexpr Word revision0{2, "revision0"};
inline constexpr Word revision1{3, "revision1"};
inline constexpr Word conf_prog{4, "conf_prog"};
inline constexpr Word conf_data{5, "conf_data"};
inline constexpr Word conf_done{6, "conf_done"};
inline constexpr Word rb_trig{8, "rb_trig"};
inline constexpr Word rb_start{9, "rb_start"};
inline constexpr Word rb_end{10, "rb_end"};
inline constexpr Word ee_start{12, "ee_start"};
inline constexpr Word ee_clock{13, "ee_clock"};
inline constexpr Word ee_data{14, "ee_data"};
inline constexpr Word ee_prog{15, "ee_prog"};
inline constexpr Word hdsk_en{16, "hdsk_en"};
inline constexpr Word hdsk_x0{17, "hdsk_x0"};
inline constexpr Word hdsk_x1{18, "hdsk_x1"};
inline constexpr Word hdsk_x2{19, "hdsk_x2"};
inline constexpr Word xn_ctrl_reg{20, "xn_ctrl_reg"};
inline constexpr Word clock_count{21, "clock_count"};
inline constexpr Word clock_synth{22, "clock_synth"};
inline constexpr Word pci_counter{23, "pci_counter"};
inline constexpr Word pal_revision{30, "pal_revision"};
inline constexpr Word fifo_status{31, "fifo_status"};

// FIFO n (0 to 3 A0 to A3, 4 to 7 B0 to B3) has three words from 32 + 4n: its data port's
// second word, its first word, its tag.
inline constexpr Word fifo_data[8] = {{32, "fifoa0_data"}, {36, "fifoa1_data"}, {40, "fifoa2_data"},
                                      {44, "fifoa3_data"}, {48, "fifob0_data"}, {52, "fifob1_data"},
                                      {56, "fifob2_data"}, {60, "fifob3_data"}};
inline constexpr Word fifo_tag[8] = {{34, "fifoa0_tag"}, {38, "fifoa1_tag"}, {42, "fifoa2_tag"},
                                     {46, "fifoa3_tag"}, {50, "fifob0_tag"}, {54, "fifob1_tag"},
                                     {58, "fifob2_tag"}, {62, "fifob3_tag"}};
constexpr std::int32_t FifoDataFirstWord(int fifo) { return fifo_data[fifo].index + 1; }

// Words the library reads without a register object.
inline constexpr std::int32_t kDelayWord = 1;             // read by BusDelay to pass time
inline constexpr std::int32_t kInterruptStatusWord = 28;  // the board's interrupt status

}  // namespace register_map
