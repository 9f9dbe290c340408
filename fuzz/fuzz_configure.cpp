// Fuzzes loading a bitstream and configuring PEs with it on the simulated board: any PE mask,
// any data, any length, from a bit file, a hex file or a record filled directly.
//
// Input: byte 0 is the PE mask (a signed byte; with bit 7 of byte 1 set, also bits above 8),
// byte 1 picks the source, byte 2 how each PE's DONE behaves (two bits per PE: as the
// simulated board makes it, stuck low, stuck high, or low until the shifting starts and high
// from then on, so that short streams reach the success path too), byte 3 the length of a directly filled record; the rest is the data or the file.
//
// The board is built once per process. Its Sleep does not sleep: Configure waits 20 ms
// before shifting, which would hold the fuzzer to 50 inputs a second; the register accesses
// are the same. The input size (-max_len) bounds the configuration bits per input.
#include <memory>

#include "board/vudor1_board.h"
#include "fuzz/fuzz_support.h"
#include "sim/sim_board.h"

namespace {

enum DoneMode { kNormal, kStuckLow, kStuckHigh, kRisesLate };

class FuzzBoard : public Vudor1Board {
 public:
  // The wait before the shifting starts is when a late DONE goes high.
  std::int32_t Sleep(std::int32_t ms) override {
    if (ms > 0) {
      for (int pe = 0; pe < 3; ++pe) {
        if (done[pe] == kRisesLate) sim::ForceDone(pe, sim::Done::kStuckHigh);
      }
    }
    return 0;
  }
  DoneMode done[3] = {};
};

FuzzBoard* board = nullptr;  // lives for the whole process

enum Source { kBitFile, kHexFile, kRecord, kRecordWithoutData };

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::SilenceStdout();
  sim::Reset();
  board = new FuzzBoard;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 4) return 0;
  std::int32_t mask = static_cast<std::int8_t>(input[0]);
  if (input[1] & 0x80) mask ^= static_cast<std::int32_t>(0x7FFFFF00u);
  const Source source = static_cast<Source>(input[1] & 3);
  const DoneMode* done = board->done;
  for (int pe = 0; pe < 3; ++pe) {
    board->done[pe] = static_cast<DoneMode>((input[2] >> (2 * pe)) & 3);
    sim::ForceDone(pe, done[pe] == kStuckLow    ? sim::Done::kStuckLow
                       : done[pe] == kStuckHigh ? sim::Done::kStuckHigh
                                                : sim::Done::kNormal);
  }
  const std::uint8_t* payload = input + 4;
  const std::size_t payloadSize = size - 4;

  Bitstream record{};
  std::snprintf(record.path, sizeof record.path, "fuzz input");
  bool ownsData = false;
  switch (source) {
    case kBitFile:
    case kHexFile: {
      const std::string path = fuzzsupport::WriteFile(source == kHexFile ? "design.hex" : "design.bit",
                                                      payload, payloadSize);
      std::snprintf(record.path, sizeof record.path, "%s", path.c_str());
      BoardCore::LoadBitstream(record.path, record);
      ownsData = true;
      break;
    }
    case kRecord:
      // Any length up to the bytes there are, and any non-positive one.
      record.data = const_cast<std::uint8_t*>(payload);
      record.length = static_cast<std::int32_t>(payloadSize) - static_cast<std::int8_t>(input[3]);
      if (record.length > static_cast<std::int32_t>(payloadSize)) record.length = -record.length;
      break;
    case kRecordWithoutData:
      record.data = nullptr;
      record.length = static_cast<std::int8_t>(input[3]);
      break;
  }
  record.peMask = mask;

  // No data, or a length of 0, un-configures; data with a negative length is a configuration
  // that shifts nothing, and fails.
  const bool unconfigure = !record.data || record.length == 0;
  const bool result = board->Configure(record);
  if (ownsData) delete[] record.data;

  // What the answer must be whatever the data held.
  const bool validMask = (mask & kPeAll) == mask;
  bool anyStuckHigh = false, allStuckLow = mask != 0, anyLate = false, anyConfigured = false;
  for (int pe = 0; pe < 3; ++pe) {
    if (!(mask & (1 << pe))) continue;
    anyStuckHigh |= done[pe] == kStuckHigh;
    allStuckLow &= done[pe] == kStuckLow;
    anyLate |= done[pe] == kRisesLate;
    anyConfigured |= sim::IsConfigured(pe);
  }
  if (!validMask && result) fuzzsupport::Wrong("invalid mask accepted");
  if (validMask && anyStuckHigh && result) fuzzsupport::Wrong("DONE high after PROG accepted");
  if (validMask && !anyStuckHigh && unconfigure && !result) fuzzsupport::Wrong("un-configure failed");
  if (validMask && !unconfigure && allStuckLow && result) fuzzsupport::Wrong("DONE low accepted");
  if (validMask && !unconfigure && !anyStuckHigh && anyLate && !result) {
    fuzzsupport::Wrong("DONE high after shifting refused");
  }
  if (result && !unconfigure && !anyConfigured) fuzzsupport::Wrong("success without a configured PE");
  if (result && !unconfigure && record.length < 0 && !anyLate) {
    fuzzsupport::Wrong("a negative length accepted");
  }
  return 0;
}
