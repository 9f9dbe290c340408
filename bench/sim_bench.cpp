// The library on the simulated board, as the Linux build runs it: reading hex files, memory
// transfers, a whole X1 configuration and an X1 readback, each beside its baseline.
//
// Baselines written here: a character-at-a-time hex reader (fgetc and strtoul), reading the
// file into memory and nothing more, and plain copies of the same words with volatile 32-bit
// accesses and with memcpy. The library prints its usual messages on standard output; run with
// --benchmark_out to keep the figures apart from them (tools/bench.sh does).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "board/vudor1_board.h"
#include "native/readback_bytes.h"
#include "sim/sim_board.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

Vudor1Board* board = nullptr;  // built once in main
std::string x1HexPath, x1BitPath;
std::vector<std::uint8_t> x1Stream;

void WriteFile(const std::string& path, const void* bytes, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Register accesses the simulated board counted over a benchmark's loop, per iteration: what
// the operation costs in bus accesses on the card.
class AccessCount {
 public:
  explicit AccessCount(benchmark::State& state) : state_(state), start_(sim::AccessCount()) {}
  ~AccessCount() {
    state_.counters["register_accesses"] = benchmark::Counter(
        static_cast<double>(sim::AccessCount() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

// ---- readHexFile and its baselines ----

// The hex format read the plain way: one character at a time through stdio, each pair
// converted by strtoul.
std::uint8_t* FgetcHexReader(const char* path, std::int32_t& length) {
  length = 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  long p = 0;
  bool found = false;
  while (p < size) {
    if (std::fgetc(f) != 'f') {
      ++p;
    } else if (std::fgetc(f) == 'f') {
      found = true;
      break;
    } else {
      p += 2;
    }
  }
  if (!found) {
    std::fclose(f);
    return nullptr;
  }
  const std::int32_t count = static_cast<std::int32_t>((size - p) / 2);
  auto* data = new std::uint8_t[count];
  data[0] = 0xFF;
  char pair[3] = {0, 0, 0};
  for (std::int32_t i = 1; i < count; ++i) {
    pair[0] = static_cast<char>(std::fgetc(f));
    pair[1] = static_cast<char>(std::fgetc(f));
    data[i] = static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16));
  }
  std::fclose(f);
  length = count;
  return data;
}

// The file into memory, nothing else: the floor of any reader.
std::uint8_t* ReadFileOnly(const char* path, std::int32_t& length) {
  std::FILE* f = std::fopen(path, "rb");
  std::fseek(f, 0, SEEK_END);
  length = static_cast<std::int32_t>(std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  auto* bytes = new std::uint8_t[length];
  if (std::fread(bytes, 1, static_cast<std::size_t>(length), f) != static_cast<std::size_t>(length)) {
    length = 0;
  }
  std::fclose(f);
  return bytes;
}

template <std::uint8_t* (*Reader)(const char*, std::int32_t&)>
void HexBenchmark(benchmark::State& state) {
  std::int32_t length = 0;
  for (auto _ : state) {
    std::uint8_t* data = Reader(x1HexPath.c_str(), length);
    benchmark::DoNotOptimize(data);
    delete[] data;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(x1Stream.size()) * 2);
}

void BM_ReadHexFile(benchmark::State& state) { HexBenchmark<BoardCore::readHexFile>(state); }
void BM_HexFgetcStrtoul(benchmark::State& state) { HexBenchmark<FgetcHexReader>(state); }
void BM_HexFileReadOnly(benchmark::State& state) { HexBenchmark<ReadFileOnly>(state); }
BENCHMARK(BM_ReadHexFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexFgetcStrtoul)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexFileReadOnly)->Unit(benchmark::kMillisecond);

// ---- memory transfers of a whole bank ----

std::vector<std::uint32_t>& HostBuffer() {
  static std::vector<std::uint32_t> buffer(kBankWords, 0x5A5A5A5Au);
  return buffer;
}

void Transfer(benchmark::State& state, std::int32_t pe, bool write) {
  std::vector<std::uint32_t>& host = HostBuffer();
  MemoryAddress address{pe, 0, 0};
  for (auto _ : state) {
    const bool ok = write ? board->Write(host.data(), address, kBankWords * 4)
                          : board->Read(host.data(), address, kBankWords * 4);
    if (!ok) state.SkipWithError("transfer refused");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBankBytes);
}

void BM_ReadIfBank(benchmark::State& state) { Transfer(state, kPeIf, false); }
void BM_WriteIfBank(benchmark::State& state) { Transfer(state, kPeIf, true); }
void BM_ReadPeBank(benchmark::State& state) { Transfer(state, kPeX1, false); }
void BM_WritePeBank(benchmark::State& state) { Transfer(state, kPeX1, true); }
BENCHMARK(BM_ReadIfBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteIfBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPeBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePeBank)->Unit(benchmark::kMicrosecond);

// The fixed cost of a PE-memory transfer: the bus hand-over to the host and back.
void BM_HandOver(benchmark::State& state) {
  AccessCount count(state);
  for (auto _ : state) {
    board->SetHostMemoryAccess(true);
    board->SetHostMemoryAccess(false);
  }
}
BENCHMARK(BM_HandOver)->Unit(benchmark::kMicrosecond);

// The same words of IF bank 0, copied by a plain loop of volatile 32-bit accesses (the limit
// when every word is one access) and by memcpy.
volatile std::uint32_t* IfBank0() { return reinterpret_cast<volatile std::uint32_t*>(sim::IfMemory()); }

void BM_VolatileCopyFromBank(benchmark::State& state) {
  std::uint32_t* host = HostBuffer().data();
  volatile std::uint32_t* bank = IfBank0();
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kBankWords; ++i) host[i] = bank[i];
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBankBytes);
}
void BM_VolatileCopyToBank(benchmark::State& state) {
  const std::uint32_t* host = HostBuffer().data();
  volatile std::uint32_t* bank = IfBank0();
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kBankWords; ++i) bank[i] = host[i];
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBankBytes);
}
void BM_MemcpyFromBank(benchmark::State& state) {
  std::uint32_t* host = HostBuffer().data();
  for (auto _ : state) {
    std::memcpy(host, sim::IfMemory(), kBankBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBankBytes);
}
void BM_MemcpyToBank(benchmark::State& state) {
  const std::uint32_t* host = HostBuffer().data();
  for (auto _ : state) {
    std::memcpy(sim::IfMemory(), host, kBankBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBankBytes);
}
BENCHMARK(BM_VolatileCopyFromBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VolatileCopyToBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFromBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyToBank)->Unit(benchmark::kMicrosecond);

// ---- a FIFO item's round trip, as the native methods make it ----

// LoadFifo (EnqueueNoWait), GetFifoFlags (full, then empty), DumpFifo (empty, then
// DequeueNoWait). The FIFOs hold items only while X0 is configured; main sees to that.
void BM_FifoRoundTrip(benchmark::State& state) {
  const std::uint32_t in[2] = {0xfedcba98u, 0x76543210u};
  std::uint32_t out[2] = {0, 0};
  AccessCount count(state);
  for (auto _ : state) {
    board->EnqueueNoWait(in, 8, 3);
    const bool full = board->IsFifoFull(3);
    const bool empty = board->IsFifoEmpty(3);
    if (!full || empty || board->IsFifoEmpty(3)) state.SkipWithError("the FIFO did not fill");
    board->DequeueNoWait(out, 8, 3);
    benchmark::DoNotOptimize(out);
  }
  if (out[0] != in[0] || out[1] != in[1]) state.SkipWithError("the FIFO did not return its item");
}
BENCHMARK(BM_FifoRoundTrip)->Unit(benchmark::kNanosecond);

// ---- whole X1 configuration and readback ----

Bitstream X1Record() {
  Bitstream b{};
  std::snprintf(b.path, sizeof b.path, "%s", x1BitPath.c_str());
  b.data = x1Stream.data();
  b.length = static_cast<std::int32_t>(x1Stream.size());
  b.peMask = kPeX1;
  return b;
}

// Configure of the packed stream, 20 ms wait before the shifting included.
void BM_ConfigureX1(benchmark::State& state) {
  const Bitstream record = X1Record();
  AccessCount count(state);
  for (auto _ : state) {
    if (!board->Configure(record)) state.SkipWithError("X1 not configured");
  }
  state.SetItemsProcessed(state.iterations() * record.length * 8);
}
BENCHMARK(BM_ConfigureX1)->Unit(benchmark::kMillisecond);

// The same configuration while a waveform trace is written: everything (0), without the
// configuration bits on the bus (1), without the bus (2). The trace's bytes per configuration
// are a counter; its file goes into the benchmark's temporary directory. BM_ConfigureX1TracedFst:
// the same as an FST file.
std::string tracePath, fstPath;

void ConfigureX1Traced(benchmark::State& state, const std::string& path) {
  const Bitstream record = X1Record();
  const sim::TraceOptions options[] = {{true, true}, {true, false}, {false, false}};
  std::string error;
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!sim::TraceTo(path, options[state.range(0)], error)) state.SkipWithError(error.c_str());
    state.ResumeTiming();
    if (!board->Configure(record)) state.SkipWithError("X1 not configured");
    sim::StopTrace();  // the rest of the file is written: part of the cost
    state.PauseTiming();
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) bytes = static_cast<double>(st.st_size);
    state.ResumeTiming();
  }
  state.counters["trace_bytes"] = bytes;
  state.SetItemsProcessed(state.iterations() * record.length * 8);
}
void BM_ConfigureX1Traced(benchmark::State& state) { ConfigureX1Traced(state, tracePath); }
BENCHMARK(BM_ConfigureX1Traced)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
void BM_ConfigureX1TracedFst(benchmark::State& state) { ConfigureX1Traced(state, fstPath); }
BENCHMARK(BM_ConfigureX1TracedFst)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What the recorder adds against writing the same bytes: per iteration, the X1 configuration
// untraced, then traced with everything, then an fwrite in 64 KB pieces of the bytes that trace
// wrote (into a file of its own, new, closed), and the same in 256 KB pieces, the writes the
// trace's writer makes: what the size of the writes alone saves. All files are new, the old ones
// removed outside the timed parts: a file emptied and written again costs more at its close on
// ext4, which then allocates its blocks at once (5 ms for the trace's 66 MB). Counters: the
// medians over the iterations of recorder_ms (traced less untraced), fwrite_ms and
// fwrite_256k_ms, and the ratios of recorder_ms to them (ratio, the target's: at most 1.3).
void BM_TraceAgainstFwrite(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const Bitstream record = X1Record();
  const std::string copy = tracePath + ".copy";
  std::string error;
  std::vector<double> recorder, written, written256k;
  // The time of an fwrite of bytes in pieces into a new file, closed; negative when it cannot be made.
  auto copyIn = [&](const std::vector<char>& bytes, std::size_t piece) {
    std::remove(copy.c_str());
    const Clock::time_point start = Clock::now();
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    if (!out) return -1.0;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      std::fwrite(bytes.data() + at, 1, std::min(bytes.size() - at, piece), out);
    }
    std::fclose(out);
    return ms(Clock::now() - start);
  };
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    if (!board->Configure(record)) state.SkipWithError("X1 not configured");
    const Clock::time_point t1 = Clock::now();
    std::remove(tracePath.c_str());
    if (!sim::TraceTo(tracePath, {true, true}, error)) state.SkipWithError(error.c_str());
    const Clock::time_point t2 = Clock::now();
    if (!board->Configure(record)) state.SkipWithError("X1 not configured");
    sim::StopTrace();
    const Clock::time_point t3 = Clock::now();
    std::vector<char> bytes;
    if (std::FILE* in = std::fopen(tracePath.c_str(), "rb")) {
      char piece[1 << 16];
      for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, in)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
      std::fclose(in);
    }
    recorder.push_back(ms((t3 - t2) - (t1 - t0)));
    written.push_back(copyIn(bytes, std::size_t{1} << 16));
    written256k.push_back(copyIn(bytes, std::size_t{1} << 18));
    if (written.back() < 0 || written256k.back() < 0) {
      state.SkipWithError("cannot write the copy");
      break;
    }
  }
  std::remove(copy.c_str());
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["recorder_ms"] = median(recorder);
  state.counters["fwrite_ms"] = median(written);
  state.counters["fwrite_256k_ms"] = median(written256k);
  state.counters["ratio"] = median(written) > 0 ? median(recorder) / median(written) : 0;
  state.counters["ratio_256k"] = median(written256k) > 0 ? median(recorder) / median(written256k) : 0;
}
BENCHMARK(BM_TraceAgainstFwrite)->Unit(benchmark::kMillisecond)->Iterations(7);

// The size of the trace of a minute of board time in which nothing else happens: X0 configured,
// the clock running free at 25 MHz, no model, the host reading one register over and over (board
// time passes only with register accesses, one a microsecond, so a minute is 60,000,000 reads).
// Written for one second of board time and set to a minute: the header and the first values
// once, and 60 times what the second added to them. Arg 0: the default trace (the bus without
// the configuration bits); 1: without the bus; 2: the default trace as FST.
void BM_TraceOfAnIdleMinute(benchmark::State& state) {
  const sim::TraceOptions options = state.range(0) == 1 ? sim::TraceOptions{false, false} : sim::TraceOptions{true, false};
  const std::string& path = state.range(0) == 2 ? fstPath : tracePath;
  constexpr int kSecond = 1000000;  // register reads
  auto size = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
  };
  std::string error;
  double start = 0, second = 0;
  board->RunClocks();
  for (auto _ : state) {
    for (int reads : {0, kSecond}) {
      if (!sim::TraceTo(path, options, error)) state.SkipWithError(error.c_str());
      for (int i = 0; i < reads; ++i) benchmark::DoNotOptimize(board->ReadRegisterWord(7));
      sim::StopTrace();
      (reads ? second : start) = size(path);
    }
  }
  state.counters["trace_bytes_start"] = start;
  state.counters["trace_bytes_second"] = second - start;
  state.counters["trace_bytes_minute"] = start + 60 * (second - start);
}
BENCHMARK(BM_TraceOfAnIdleMinute)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// What programming X1 from a bit file costs: reading the file, then Configure.
void BM_LoadAndConfigureX1(benchmark::State& state) {
  for (auto _ : state) {
    Bitstream record = X1Record();
    BoardCore::LoadBitstream(x1BitPath.c_str(), record);
    if (!board->Configure(record)) state.SkipWithError("X1 not configured");
    delete[] record.data;
  }
}
BENCHMARK(BM_LoadAndConfigureX1)->Unit(benchmark::kMillisecond);

// A readback capture of a configured X1 and the realignment the native layer makes of it.
void BM_ReadbackX1(benchmark::State& state) {
  if (!board->Configure(X1Record())) state.SkipWithError("X1 not configured");
  std::vector<std::int8_t> out(421681);
  AccessCount count(state);
  for (auto _ : state) {
    std::int32_t length = 0;
    std::uint8_t* data = board->CaptureReadback(kPeX1, length);
    if (!data) {
      state.SkipWithError("no readback");
      break;
    }
    int p = tv1::PreamblePosition(data, length);
    if (p < 0) p = 6;
    tv1::Realign(data, length, p, out.data(), static_cast<std::int32_t>(out.size()));
    delete[] data;
    benchmark::ClobberMemory();
  }
  // The realigned bytes start with the bits 0, 1, 1 and then hold the configuration bits the
  // PE received after the stream's first 40, in order: check the first few thousand.
  auto streamBit = [](std::size_t k) { return (x1Stream[k / 8] >> (7 - k % 8)) & 1; };
  auto outBit = [&](std::size_t k) { return (static_cast<std::uint8_t>(out[k / 8]) >> (k % 8)) & 1; };
  bool same = (static_cast<std::uint8_t>(out[0]) & 7) == 6;
  for (std::size_t t = 0; t < 4096 && same; ++t) same = outBit(3 + t) == streamBit(40 + t);
  if (!same) state.SkipWithError("the readback does not hold the configuration");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_ReadbackX1)->Unit(benchmark::kMillisecond);

// ---- snapshots ----

#if defined(VUDOR1_ACCUMULATE_MODEL)
// The set-up a snapshot saves a test: the three PEs configured (X0, X1, X2 one after the
// other, each with Configure's 20 ms wait), and the restore of a snapshot of them with the
// Verilated accumulate model in X0. The configuration is timed without the model, the stricter
// baseline: with accumulate running in X0 beside the later configurations it takes some 60
// times as long. Between restores a step and a memory word change the board.
std::vector<std::uint8_t> x0Stream, x2Stream;

Bitstream Record(const std::vector<std::uint8_t>& stream, std::int32_t pe) {
  Bitstream b{};
  std::snprintf(b.path, sizeof b.path, "x%d", pe == kPeX0 ? 0 : pe == kPeX1 ? 1 : 2);
  b.data = const_cast<std::uint8_t*>(stream.data());
  b.length = static_cast<std::int32_t>(stream.size());
  b.peMask = pe;
  return b;
}

bool ConfigureThree() {
  return board->Configure(Record(x0Stream, kPeX0)) && board->Configure(Record(x1Stream, kPeX1)) &&
         board->Configure(Record(x2Stream, kPeX2));
}

bool AttachAccumulate(benchmark::State& state) {
  std::string error;
  if (sim::AttachModelFile(0, VUDOR1_ACCUMULATE_MODEL, "", error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

void BM_ConfigureThreePes(benchmark::State& state) {
  for (auto _ : state) {
    if (!ConfigureThree()) state.SkipWithError("the PEs were not configured");
  }
}
BENCHMARK(BM_ConfigureThreePes)->Unit(benchmark::kMillisecond);

void BM_RestoreThreePes(benchmark::State& state) {
  if (!AttachAccumulate(state)) return;
  sim::Snapshot snapshot;
  std::string error;
  if (!ConfigureThree() || !sim::TakeSnapshot(snapshot, error)) state.SkipWithError(("no snapshot: " + error).c_str());
  for (auto _ : state) {
    state.PauseTiming();
    board->Step(100);
    ++sim::PeMemory()[0x300000];
    state.ResumeTiming();
    if (!sim::RestoreSnapshot(snapshot, error)) state.SkipWithError(error.c_str());
  }
  state.counters["snapshot_bytes"] = static_cast<double>(snapshot.bytes.size());
  sim::DetachModel(0);
}
BENCHMARK(BM_RestoreThreePes)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vudor1-bench-XXXXXX";
  if (!mkdtemp(&dir[0])) return 1;
  x1Stream = bitgen::MakeStream({bitgen::Part::kX1, 3, 0, 0});
#if defined(VUDOR1_ACCUMULATE_MODEL)
  x0Stream = bitgen::MakeStream({bitgen::Part::kX0, 5, 0, 0});
  x2Stream = bitgen::MakeStream({bitgen::Part::kX1, 6, 0, 0});
#endif
  x1BitPath = dir + "/x1.bit";
  x1HexPath = dir + "/x1.hex";
  tracePath = dir + "/trace.vcd";
  fstPath = dir + "/trace.fst";
  const std::vector<std::uint8_t> bit = bitgen::BitFile(x1Stream, true);
  const std::string hex = bitgen::HexFile(x1Stream);
  WriteFile(x1BitPath, bit.data(), bit.size());
  WriteFile(x1HexPath, hex.data(), hex.size());

  // The two hex readers must agree before either is timed.
  std::int32_t fastLength = 0, plainLength = 0;
  std::unique_ptr<std::uint8_t[]> fast(BoardCore::readHexFile(x1HexPath.c_str(), fastLength));
  std::unique_ptr<std::uint8_t[]> plain(FgetcHexReader(x1HexPath.c_str(), plainLength));
  if (!fast || fastLength != plainLength ||
      std::memcmp(fast.get(), plain.get(), static_cast<std::size_t>(fastLength)) != 0 ||
      static_cast<std::size_t>(fastLength) != x1Stream.size()) {
    std::fprintf(stderr, "the hex readers disagree\n");
    return 1;
  }

  sim::Reset();
  board = new Vudor1Board;
  board->Initialize(25.0);
  // X0 configured, so that the FIFOs carry items.
  std::vector<std::uint8_t> x0 = bitgen::MakeStream({bitgen::Part::kX0, 4, 0, 0});
  Bitstream x0Record{};
  std::snprintf(x0Record.path, sizeof x0Record.path, "x0");
  x0Record.data = x0.data();
  x0Record.length = static_cast<std::int32_t>(x0.size());
  x0Record.peMask = kPeX0;
  if (!board->Configure(x0Record)) {
    std::fprintf(stderr, "X0 was not configured\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete board;
  std::remove(x1BitPath.c_str());
  std::remove(x1HexPath.c_str());
  std::remove(tracePath.c_str());
  std::remove(fstPath.c_str());
  rmdir(dir.c_str());
  return 0;
}
