// Configuration: bitstream files, the configuration sequencer and readback capture. The
// operations are members of the board classes (board/board_core.h, board/vudor1_board.h); their
// contracts are here, beside their code. The record they work on is config/bitstream.h, the PE
// facts (parts, sizes, readback lengths) board/pe_table.h.
//
// "One transaction of r" is one Load and one Commit of register r: one read, then one write of
// the word with the staged fields. Every access is one 32-bit access of the register window.
// Messages go to standard output. A refusal touches nothing. Nothing here takes a lock.
//
// The sequencer (config/configure.cpp):
// - BoardCore::Configure(bitstream): refuses a mask outside 0 to 7 before any access
//   ("Configure: invalid PE specifier '%d'.", false). Accesses: en_fifo off (X0 only) and
//   en_config on, one enable_status transaction each; conf_prog written with the mask, then 0;
//   one read of conf_done. Only a record with data and a nonzero length goes on: one conf_data
//   write per configuration bit (none for a negative length), one read of conf_done, en_config
//   off and, for a configured X0, en_fifo on. Blocks in Sleep(0) after each conf_prog write and
//   in Sleep(20) before the stream. Prints the byte-stream note and the size warning if due,
//   "Un-configuring PE %s" or "Loading configuration ... ==> ", and the verdict: "Success --
//   DONE is asserted." (true), "** Configuration failed!!  DONE is not asserted!" (false), or,
//   when DONE is still high after PROG, "Configuration failed because DONE bit is asserted ..."
//   (false, en_config left on). An un-configure returns true and leaves en_config on.
// - BoardCore::ConfiguredPes(): one read of conf_done; the PeMask of the PEs whose DONE is set.
//   BoardCore::IsConfigured(peMask): one read of conf_done; whether DONE of a PE in peMask is
//   set. Neither blocks or prints.
//
// Bitstream files (config/bitstream_files.cpp). No board access; they block only on the file
// system.
// - BoardCore::LoadBitstream(path, bitstream): readHexFile for a name ending in ".hex", else
//   readBitFile; sets data and length, not path. Prints "Read %d bits from file '%s'." after the
//   reader's messages.
// - BoardCore::LoadNoBitstream(shownPath, bitstream): what LoadBitstream does for a file that
//   cannot be opened, for a path that can name no file (shownPath is how the messages show it):
//   touches no file, leaves no data.
// - BoardCore::readBitFile(path, length), BoardCore::readHexFile(path, length): the whole file in
//   one read, from its first 0xFF byte (hex: its first "ff" pair, converted), as a heap buffer
//   the caller delete[]s; null and length 0 after a message naming the reader ("Couldn't open
//   file", "Unable to find start-byte marker", ...).
// - BoardCore::IsHexFileName(path): true when the text after the path's last '.' (not its first
//   character) is exactly "hex"; false for null.
// - BoardCore::ExpandBits(packed, out, value, byteCount): one byte per bit of packed into out,
//   most significant bit first: value for 1, 0 for 0. Returns the bytes written, 8 per packed
//   byte.
//
// Readback capture (config/readback.cpp):
// - Vudor1Board::CaptureReadback(peMask, length): en_readback on; writes of rb_start (0), rb_end
//   and rb_trig (0), the PE's trigger set in rb_trig (one read, one write; none for a mask of no
//   single PE), BusDelay(1000); a poll of the busy flag of rb_trig (clocks/flag_poll.h); "Waited
//   %d bus cycles for readback to complete."; Read of IF bank 0 (the PE's readback length in
//   bytes over two, rounded up, in words; a mask of no single PE is sized as X1); en_readback off.
//   Blocks for at most kReadbackWaitSeconds, then "CaptureReadback: the readback of %s did not
//   end within 10 seconds; giving up.". Returns a heap buffer of length + 10 bytes (length the
//   PE's readback length) that the caller delete[]s, or null when the engine never finished or
//   memory ran out ("CaptureReadback: out of memory ..."). native/readback_capture.h holds it
//   with its preamble for the Java side.
#pragma once

#include "board/board_core.h"

// The readback's busy poll gives up after this long.
constexpr double kReadbackWaitSeconds = 10.0;
