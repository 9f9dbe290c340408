// Shared by the simulated board's blocks: the windows, virtual time, and each block's register
// handlers. Each block owns its registers' state; the dispatch in sim_registers.cpp routes
// every register access by word index.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace sim {

// Virtual time: one tick per register access, standing for 1 us of board time.
extern std::uint64_t now;

// The stored word of every register: what the host last wrote or the board last set. Blocks
// keep plain registers here and compute their status bits on top when read.
extern std::uint32_t words[64];

// The windows, mapped once per process where 32-bit addresses reach them.
struct Windows {
  std::uint32_t* registers;  // kRegisterWords words
  std::uint8_t* ifMemory;
  std::uint8_t* peMemory;
};
const Windows& MappedWindows();
// The register window's first word once mapped (the open request maps the windows).
extern std::uint32_t* registerBase;

// Board-wide lines other blocks look at.
std::uint32_t EnableStatusWord();   // enable_status as stored

// Power-up of the driver's answers, and of the registers and memories.
void ResetDriver();
void ResetRegisters();
void ClearMemories();

// Each block: power-up, reads and writes of its words.
namespace lines {  // enable_status, delay word, revisions, handshake, pci_counter, word 28
void Reset();
std::uint32_t Read(int index);
void Write(int index, std::uint32_t value);
std::uint32_t InterruptStatus();
void SetInterruptStatus(std::uint32_t status);
}  // namespace lines

namespace clocks {  // xn_ctrl_reg, clock_count, clock_synth
void Reset();
std::uint32_t Read(int index);
void Write(int index, std::uint32_t value);
}  // namespace clocks

namespace config {  // conf_prog, conf_data, conf_done, rb_trig, rb_start, rb_end
void Reset();
void ShiftData(std::uint32_t value);  // a conf_data write: one bit into every configuring PE
std::uint32_t Read(int index);
void Write(int index, std::uint32_t value);
}  // namespace config

namespace fifos {  // fifo_status, FIFO data ports and tags
void Reset();
std::uint32_t Read(int index);
void Write(int index, std::uint32_t value);
}  // namespace fifos

namespace eeprom {  // ee_start, ee_clock, ee_data, ee_prog, pal_revision
void Reset();
std::uint32_t Read(int index);
void Write(int index, std::uint32_t value);
}  // namespace eeprom

}  // namespace sim
