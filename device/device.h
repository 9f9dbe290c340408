// The device: the connection to the board's kernel driver, the interface FPGA's revision, the
// interrupt service thread, the configuration EEPROM, and the services this board does not
// provide. The operations are members of Vudor1Board (board/vudor1_board.h); their contracts
// are here, beside their code. What the library and the driver agree on is
// device/driver_interface.h, the revision record device/interface_revision.h.
//
// "WriteThrough" is one read and one write of a register with one field changed. Every access
// is one 32-bit access of the register window. Messages go to standard output unless said.
// Nothing here takes a lock; only the interrupt service thread runs beside the board's user.
//
// Connection (device/device_connection.cpp):
// - Vudor1Board::OpenBoard(exclusive): opens the driver's device and sends one open request
//   (exclusive asks for sole access), blocking until the driver answers; no register access.
//   Prints "In OpenBoard()" and "Device found, handle open.". A failure prints why
//   (CreateFile's on standard output, the driver's refusals and the open-handles warning on
//   standard error) and ends in Fatal(1). Returns true.
// - Vudor1Board::Open(): OpenBoard(false), over the handle already held, which is not closed
//   first.
// - Vudor1Board::CloseBoard(): closes the device handle if one is open ("Board closed." or
//   "ERROR: CloseHandle returns %0x."); no register access, no wait.
// - Vudor1Board::Fatal(code): CloseBoard, processExit(code) when set, then the C library's exit.
//   Never returns.
//
// Interface revision (device/interface_revision.cpp):
// - Vudor1Board::CheckRelease(): reads revision0 and revision1 once if no revision record exists
//   yet, then compares it with release 1.9.10: the release banner or "* WARNING *  The IF PROM is
//   revision ..." with its advice, on standard error. Does not block.
// - Vudor1Board::GetInterfaceRevision(): the record read at bring-up; null only when it could not
//   be allocated. No access.
//
// Interrupts (device/interrupts.cpp):
// - Vudor1Board::StartInterruptThread(callback): creates an event, hands it to the driver with
//   one interrupt request (blocking until the driver answers), starts the service thread and
//   returns at once; false on any failure, after "Failed to set up interrupt service thread!"
//   when the event or request failed. The thread prints its start and a line per wake ("Got a
//   WAIT_OBJECT_0." ...), where its starter's messages went, and calls callback with one read of
//   register word 28; it ends after kMaxFailedWaits failed waits in a row.
// - Vudor1Board::AwaitInterruptThreadStart(ms): waits at most ms for the thread the last
//   StartInterruptThread started to have printed its start (whose receiver has then had it);
//   false when none was started or the time ran out. No access.
// - Vudor1Board::GetInterruptCallback(): no access, does not block.
// - The board's destruction stops the threads: it waits up to kStopWaitMs for each that is not
//   inside its callback ("Interrupt service thread did not end within 5000 ms; leaving it
//   running."); one inside its callback ends by itself when the callback returns.
//
// Configuration EEPROM (device/config_eeprom.cpp):
// - Vudor1Board::ReadConfigEeprom(): the EEPROM's 32-bit word, first bit read the most
//   significant. 71 WriteThroughs of ee_prog and ee_clock and one read of pal_revision per bit.
//   Does not block, prints nothing.
//
// Not provided (device/unimplemented_services.cpp); none touches the board or blocks:
// - Vudor1Board::EnableInterrupts: "Vudor1 interrupts not implemented.", true.
// - Vudor1Board::Readback: "Vudor1 readback not implemented.", true.
// - Vudor1Board::Reserved9: true, nothing else.
#pragma once

#include "board/vudor1_board.h"
#include "platform/platform.h"

// Consecutive failed waits after which the interrupt service thread gives up instead of spinning.
constexpr int kMaxFailedWaits = 3;
// How long the board's destruction waits for an interrupt service thread to end.
constexpr platform::Dword kStopWaitMs = 5000;
