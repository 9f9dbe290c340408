// A Java VM in miniature for javatv1.dll: loads the DLL (simulated backend), gives it a JNI
// environment of our own with the functions the library calls (strings, arrays, classes, method
// lookup and calls, exceptions), and calls every native through its __stdcall entry point with
// the argument types a VM passes. It checks the results itself; the library's messages go to
// standard output and standard error for the test script to check.
//
// Usage: jni_host DLL WORKDIR. Exit 0 when every check held.
#include <windows.h>

#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tools/bitgen/bitstream_maker.h"

namespace {

// ---- the objects of our VM ----

struct Object {
  // Tells which one of the members below is in use; the others stay empty. Most functions here go
  // straight to the member their JNI type implies, so only code that is handed a plain jarray has
  // to look at the kind.
  enum Kind { kString, kIntArray, kLongArray, kByteArray, kClass, kTarget } kind;
  explicit Object(Kind k) : kind(k) {}
  std::u16string text;                // kString
  std::vector<jint> ints;             // kIntArray
  std::vector<jlong> longs;           // kLongArray
  std::vector<jbyte> bytes;           // kByteArray
  std::string name;                   // kClass
  std::vector<std::pair<std::string, std::string>> calls;  // kTarget: what its methods received
};

// A deque because push_back leaves its existing elements where they are. A vector could move them
// as it grows, and every handle given out so far would dangle.
std::deque<Object> heap;  // never shrinks while the host runs: references stay valid

// The handle is the address of the element inside the heap, so the host needs no handle table.
// Callers cast it to jstring, jintArray and so on, which changes the type but not the object.
jobject New(Object o) {
  heap.push_back(std::move(o));
  return reinterpret_cast<jobject>(&heap.back());
}
// The inverse of New. It dereferences at once, so a handle that may be null, such as a result from
// the library, has to be tested first.
Object& Of(jobject o) { return *reinterpret_cast<Object*>(o); }

struct Method {
  std::string name, signature;
};
// A jmethodID is the address of an entry here, so this too must be a container that does not move
// its elements. Each lookup appends an entry, even for a method looked up before.
std::deque<Method> methods;

// Set by a refused region copy and cleared only through ExceptionClear, so a failure the library
// leaves standing is still visible at the end of main.
bool pending = false;  // an exception is pending
int failures = 0;

// Counts a failure and goes on, so one run reports every check that fails; main turns the count
// into the exit code.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "jni host: FAILED: %s\n", what);
    ++failures;
  }
}

// ---- the JNI functions the library calls ----

jsize JNICALL GetArrayLength(JNIEnv*, jarray a) {
  Object& o = Of(a);
  switch (o.kind) {
    case Object::kIntArray: return static_cast<jsize>(o.ints.size());
    case Object::kLongArray: return static_cast<jsize>(o.longs.size());
    case Object::kByteArray: return static_cast<jsize>(o.bytes.size());
    default: return 0;
  }
}

// The sign tests come first, so the casts to an unsigned size cannot turn a negative value into a
// huge one. With four elements, start 3 and n 1 pass (4 > 4 is false), as do start 4 and n 0,
// while start 3 and n 2 are refused. A refusal also raises the pending exception, so callers only
// have to skip the copy.
template <class T>
bool InRange(const std::vector<T>& v, jsize start, jsize n) {
  if (start < 0 || n < 0 || static_cast<std::size_t>(start) + n > v.size()) {
    pending = true;  // ArrayIndexOutOfBoundsException
    return false;
  }
  return true;
}

// The elements start at zero, as Java guarantees for a new array.
jintArray JNICALL NewIntArray(JNIEnv*, jsize n) {
  Object o(Object::kIntArray);
  o.ints.assign(static_cast<std::size_t>(n), 0);
  return static_cast<jintArray>(New(std::move(o)));
}
jbyteArray JNICALL NewByteArray(JNIEnv*, jsize n) {
  Object o(Object::kByteArray);
  o.bytes.assign(static_cast<std::size_t>(n), 0);
  return static_cast<jbyteArray>(New(std::move(o)));
}
jlongArray JNICALL NewLongArray(JNIEnv*, jsize n) {
  Object o(Object::kLongArray);
  o.longs.assign(static_cast<std::size_t>(n), 0);
  return static_cast<jlongArray>(New(std::move(o)));
}
// s and n count elements, and only the memcpy length is in bytes. When the range is refused the
// caller's buffer is left untouched, and the pending exception is the only sign of it.
void JNICALL GetIntArrayRegion(JNIEnv*, jintArray a, jsize s, jsize n, jint* to) {
  auto& v = Of(a).ints;
  if (InRange(v, s, n)) std::memcpy(to, v.data() + s, n * sizeof(jint));
}
void JNICALL SetIntArrayRegion(JNIEnv*, jintArray a, jsize s, jsize n, const jint* from) {
  auto& v = Of(a).ints;
  if (InRange(v, s, n)) std::memcpy(v.data() + s, from, n * sizeof(jint));
}
void JNICALL GetLongArrayRegion(JNIEnv*, jlongArray a, jsize s, jsize n, jlong* to) {
  auto& v = Of(a).longs;
  if (InRange(v, s, n)) std::memcpy(to, v.data() + s, n * sizeof(jlong));
}
void JNICALL SetLongArrayRegion(JNIEnv*, jlongArray a, jsize s, jsize n, const jlong* from) {
  auto& v = Of(a).longs;
  if (InRange(v, s, n)) std::memcpy(v.data() + s, from, n * sizeof(jlong));
}
void JNICALL GetByteArrayRegion(JNIEnv*, jbyteArray a, jsize s, jsize n, jbyte* to) {
  auto& v = Of(a).bytes;
  if (InRange(v, s, n)) std::memcpy(to, v.data() + s, static_cast<std::size_t>(n));
}
void JNICALL SetByteArrayRegion(JNIEnv*, jbyteArray a, jsize s, jsize n, const jbyte* from) {
  auto& v = Of(a).bytes;
  if (InRange(v, s, n)) std::memcpy(v.data() + s, from, static_cast<std::size_t>(n));
}

// Element access with the release modes: 0 copies back and frees, JNI_COMMIT copies back,
// JNI_ABORT frees only. Elements are handed out as copies, as a VM may.
template <class T>
T* Elements(std::vector<T>& v, jboolean* isCopy) {
  if (isCopy) *isCopy = JNI_TRUE;
  // The extra element means that an empty array also yields a block with room for one element.
  T* copy = new T[v.size() + 1];
  std::memcpy(copy, v.data(), v.size() * sizeof(T));
  return copy;
}
// elements must be the pointer that Elements returned for this same array, since the length copied
// is the array's own. After JNI_COMMIT the caller still owns the buffer and needs a further
// release to free it.
template <class T>
void Release(std::vector<T>& v, T* elements, jint mode) {
  if (mode == 0 || mode == JNI_COMMIT) std::memcpy(v.data(), elements, v.size() * sizeof(T));
  if (mode != JNI_COMMIT) delete[] elements;
}
jlong* JNICALL GetLongArrayElements(JNIEnv*, jlongArray a, jboolean* c) { return Elements(Of(a).longs, c); }
void JNICALL ReleaseLongArrayElements(JNIEnv*, jlongArray a, jlong* e, jint m) { Release(Of(a).longs, e, m); }
jbyte* JNICALL GetByteArrayElements(JNIEnv*, jbyteArray a, jboolean* c) { return Elements(Of(a).bytes, c); }
void JNICALL ReleaseByteArrayElements(JNIEnv*, jbyteArray a, jbyte* e, jint m) { Release(Of(a).bytes, e, m); }

// The length is in UTF-16 units, not bytes: an e with an acute accent counts as one.
jsize JNICALL GetStringLength(JNIEnv*, jstring s) { return static_cast<jsize>(Of(s).text.size()); }
// The same bounds rule as InRange, for a string. char16_t and jchar are both 16 bits wide, so the
// units can be copied as they are.
void JNICALL GetStringRegion(JNIEnv*, jstring s, jsize start, jsize n, jchar* to) {
  const std::u16string& t = Of(s).text;
  if (start < 0 || n < 0 || static_cast<std::size_t>(start) + n > t.size()) {
    pending = true;
    return;
  }
  std::memcpy(to, t.data() + start, n * sizeof(jchar));
}
jstring JNICALL NewStringUTF(JNIEnv*, const char* utf) {
  Object o(Object::kString);
  // Each byte becomes one UTF-16 unit, which is exact for ASCII text. The step through unsigned
  // char prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (const char* p = utf; *p; ++p) o.text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return static_cast<jstring>(New(std::move(o)));
}

// Every object reports the same class, under a new handle each time, so two class handles cannot
// be compared for identity.
jclass JNICALL GetObjectClass(JNIEnv*, jobject) {
  Object o(Object::kClass);
  o.name = "Target";
  return static_cast<jclass>(New(std::move(o)));
}
jclass JNICALL FindClass(JNIEnv*, const char* name) {
  Object o(Object::kClass);
  o.name = name;
  return static_cast<jclass>(New(std::move(o)));
}
// The lookup ignores the class and never fails. A wrong method name shows only later, when main
// compares the calls the target recorded.
jmethodID JNICALL GetMethodID(JNIEnv*, jclass, const char* name, const char* signature) {
  methods.push_back({name, signature});
  return reinterpret_cast<jmethodID>(&methods.back());
}
jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass c, const char* name, const char* signature) {
  return GetMethodID(env, c, name, signature);
}

// The signature selects the union member to read: "(Z)V" gives "true" or "false", and anything
// else is printed as an int, such as "33".
std::string ArgumentText(const Method& m, const jvalue& v) {
  return m.signature == "(Z)V" ? (v.z ? "true" : "false") : std::to_string(v.i);
}
// Both call forms record the same name and text on the target, so main's comparison does not
// depend on which one the library uses. Only the first argument is read, so a method called this
// way must have one.
void JNICALL CallVoidMethodA(JNIEnv*, jobject target, jmethodID id, const jvalue* args) {
  const Method& m = *reinterpret_cast<Method*>(id);
  Of(target).calls.push_back({m.name, ArgumentText(m, args[0])});
}
void JNICALL CallVoidMethod(JNIEnv*, jobject target, jmethodID id, ...) {
  const Method& m = *reinterpret_cast<Method*>(id);
  std::va_list ap;
  va_start(ap, id);
  jvalue v{};
  // A boolean is stored through v.i but read back through v.z. That works because Windows targets
  // are little-endian: the int 1 puts its low byte, 1, where z lies.
  v.i = va_arg(ap, jint);  // int and boolean both arrive promoted to int
  va_end(ap);
  Of(target).calls.push_back({m.name, ArgumentText(m, v)});
}
// Nothing is recorded on an object here; the line on standard error is the only trace of the call.
void JNICALL CallStaticVoidMethod(JNIEnv*, jclass, jmethodID id, ...) {
  std::fprintf(stderr, "jni host: static call of %s\n", reinterpret_cast<Method*>(id)->name.c_str());
}

jboolean JNICALL ExceptionCheck(JNIEnv*) { return pending ? JNI_TRUE : JNI_FALSE; }
// A critical section pins the array: its own elements, which a release leaves where they are.
void* JNICALL GetPrimitiveArrayCritical(JNIEnv*, jarray a, jboolean* isCopy) {
  // JNI_FALSE is the truth here: the pointer is the vector's own storage, so writes reach the
  // array at once and the matching release has nothing to copy.
  if (isCopy) *isCopy = JNI_FALSE;
  Object& o = Of(a);
  switch (o.kind) {
    case Object::kIntArray: return o.ints.data();
    case Object::kLongArray: return o.longs.data();
    case Object::kByteArray: return o.bytes.data();
    default: return nullptr;
  }
}
void JNICALL ReleasePrimitiveArrayCritical(JNIEnv*, jarray, void*, jint) {}
void JNICALL ExceptionClear(JNIEnv*) { pending = false; }
void JNICALL ExceptionDescribe(JNIEnv*) {}
jthrowable JNICALL ExceptionOccurred(JNIEnv*) { return nullptr; }
void JNICALL DeleteLocalRef(JNIEnv*, jobject) {}

// Every other slot: a function the library must not call.
template <int N>
void JNICALL Unimplemented() {
  // N is the slot's index in the function table. As a template parameter it gives each slot a
  // function of its own, which can name the slot without being told. Exit code 3 keeps this case
  // apart from failed checks (1) and setup errors (2).
  std::fprintf(stderr, "jni host: the library called JNI function %d, which this host lacks\n", N);
  std::exit(3);
}
// The pack runs over 0 to kSlots - 1, and the fold expression stores one instantiation in each
// slot.
template <int... N>
void FillUnimplemented(void** table, std::integer_sequence<int, N...>) {
  ((table[N] = reinterpret_cast<void*>(&Unimplemented<N>)), ...);
}

// The fillers must go in first, because the assignments below overwrite their slots; in the other
// order every real function would be lost.
JNINativeInterface_ MakeInterface() {
  JNINativeInterface_ f{};
  // The interface structure consists of pointers only, so its size divided by a pointer's size is
  // the number of slots.
  constexpr int kSlots = sizeof(JNINativeInterface_) / sizeof(void*);
  FillUnimplemented(reinterpret_cast<void**>(&f), std::make_integer_sequence<int, kSlots>{});
  f.GetArrayLength = GetArrayLength;
  f.NewIntArray = NewIntArray;
  f.NewLongArray = NewLongArray;
  f.NewByteArray = NewByteArray;
  f.GetIntArrayRegion = GetIntArrayRegion;
  f.SetIntArrayRegion = SetIntArrayRegion;
  f.GetLongArrayRegion = GetLongArrayRegion;
  f.SetLongArrayRegion = SetLongArrayRegion;
  f.GetByteArrayRegion = GetByteArrayRegion;
  f.SetByteArrayRegion = SetByteArrayRegion;
  f.GetLongArrayElements = GetLongArrayElements;
  f.ReleaseLongArrayElements = ReleaseLongArrayElements;
  f.GetPrimitiveArrayCritical = GetPrimitiveArrayCritical;
  f.ReleasePrimitiveArrayCritical = ReleasePrimitiveArrayCritical;
  f.GetByteArrayElements = GetByteArrayElements;
  f.ReleaseByteArrayElements = ReleaseByteArrayElements;
  f.GetStringLength = GetStringLength;
  f.GetStringRegion = GetStringRegion;
  f.NewStringUTF = NewStringUTF;
  f.GetObjectClass = GetObjectClass;
  f.FindClass = FindClass;
  f.GetMethodID = GetMethodID;
  f.GetStaticMethodID = GetStaticMethodID;
  f.CallVoidMethodA = CallVoidMethodA;
  f.CallVoidMethod = CallVoidMethod;
  f.CallStaticVoidMethod = CallStaticVoidMethod;
  f.ExceptionCheck = ExceptionCheck;
  f.ExceptionClear = ExceptionClear;
  f.ExceptionDescribe = ExceptionDescribe;
  f.ExceptionOccurred = ExceptionOccurred;
  f.DeleteLocalRef = DeleteLocalRef;
  return f;
}

// ---- the natives, as a VM calls them ----

HMODULE dll;

// Builds the exported name by the JNI naming rule, where "_" separates the parts and "_1" stands
// for an underscore in the Java name: nativeTV1_1Open is nativeTV1_Open. Fn is taken on trust, so
// it must match the native's real parameters and calling convention.
template <class Fn>
Fn Native(const char* name) {
  const std::string full = std::string("Java_quenx_rumo_platforms_vudor1_") + name;
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, full.c_str())));
  if (!fn) {
    std::fprintf(stderr, "jni host: no entry point %s\n", full.c_str());
    std::exit(2);
  }
  return fn;
}

jstring JavaString(const std::u16string& text) {
  Object o(Object::kString);
  o.text = text;
  return static_cast<jstring>(New(std::move(o)));
}

// Writes bytes to the file named by a UTF-16 path.
bool WriteFile16(const std::u16string& path, const std::vector<std::uint8_t>& bytes) {
  // wchar_t is 16 bits wide on Windows, so the UTF-16 path passes unchanged and non-ASCII names do
  // not depend on the code page.
  FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands on the left so that the file is closed even after a short write. Its result
  // counts too, since buffered bytes may fail to reach the disk only at this point.
  return std::fclose(f) == 0 && ok;
}

// Widens char by char, so it suits ASCII only.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Flushed at once, so the heading is out before the next call into the DLL can print its own
// messages.
void Say(const char* text) {
  std::printf("jni host: %s\n", text);
  std::fflush(stdout);
}

}  // namespace

// The steps share the one board the DLL holds, so their order matters: open comes first, X1 is
// programmed before it is read back, and close comes last. A failed check does not stop the steps
// after it.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: jni_host DLL WORKDIR\n");
    return 2;
  }
  dll = LoadLibraryA(argv[1]);
  if (!dll) {
    std::fprintf(stderr, "jni host: cannot load %s\n", argv[1]);
    return 2;
  }
  // The environment keeps only a pointer to this table, so the table must outlive every call into
  // the DLL.
  static JNINativeInterface_ functions = MakeInterface();
  JNIEnv_ envObject;
  envObject.functions = &functions;
  JNIEnv* env = &envObject;
  jobject self = New(Object(Object::kClass));

  using OpenFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jdouble);
  using VoidFn = jint(JNICALL*)(JNIEnv*, jobject);
  using ProgramFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jstring);
  using ReadBackFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jbyteArray);
  using TypeFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jobject);
  using ReadMemFn = jintArray(JNICALL*)(JNIEnv*, jobject, jint, jint, jint, jint);
  using WriteMemFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jint, jint, jint, jintArray);
  using LoadFifoFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jint, jlongArray);
  using DumpFifoFn = jlongArray(JNICALL*)(JNIEnv*, jobject, jint, jint);
  using IntFn = jint(JNICALL*)(JNIEnv*, jobject, jint);
  using PeResetFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jboolean);
  using HdskFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jint, jint);
  using IsConfiguredFn = jboolean(JNICALL*)(JNIEnv*, jclass, jint);
  using CyclesFn = jlong(JNICALL*)(JNIEnv*, jclass);
  using SignalsFn = jbyteArray(JNICALL*)(JNIEnv*, jclass, jint);
  using PeekFn = jbyteArray(JNICALL*)(JNIEnv*, jclass, jint, jbyteArray);

  // All entry points are resolved before any is called, so a missing export ends the run before a
  // board is opened.
  auto open = Native<OpenFn>("jni_TV1_1Native_nativeTV1_1Open");
  auto close = Native<VoidFn>("jni_TV1_1Native_nativeTV1_1Close");
  auto program = Native<ProgramFn>("jni_TV1_1Native_nativeTV1_1ProgramPe");
  auto readBack = Native<ReadBackFn>("jni_TV1_1Native_nativeReadBackPE");
  auto peType = Native<TypeFn>("jni_TV1_1Native_nativePEType");
  auto readMem = Native<ReadMemFn>("jni_TV1_1Native_nativeTV1_1ReadMem_1intarray");
  auto writeMem = Native<WriteMemFn>("jni_TV1_1Native_nativeTV1_1WriteMem");
  auto loadFifo = Native<LoadFifoFn>("jni_TV1_1Native_nativeTV1_1LoadFifo");
  auto dumpFifo = Native<DumpFifoFn>("jni_TV1_1Native_nativeTV1_1DumpFifo");
  auto fifoFlags = Native<IntFn>("jni_TV1_1Native_nativeTV1_1GetFifoFlags");
  auto step = Native<IntFn>("jni_TV1_1Native_nativeTV1_1Step");
  auto peReset = Native<PeResetFn>("jni_TV1_1Native_nativeTV1_1PeReset");
  auto setHdsk = Native<HdskFn>("jni_TV1_1Native_nativeTV1_1Set_1Hdsk");
  auto hdskMask = Native<IntFn>("jni_TV1_1Native_nativeTV1_1Get_1Hdsk_1Mask");
  auto hdskValue = Native<IntFn>("jni_TV1_1Native_nativeTV1_1Get_1Hdsk_1Value");
  auto isConfigured = Native<IsConfiguredFn>("sim_SimulatedBoard_isConfigured");
  auto cyclesStepped = Native<CyclesFn>("sim_SimulatedBoard_cyclesStepped");
  auto signalsAnswer = Native<SignalsFn>("sim_SimulatedBoard_signalsAnswer");
  auto peekAnswer = Native<PeekFn>("sim_SimulatedBoard_peekAnswer");

  // Bitstreams from the project's generator: X1 as a bit file whose name is not ASCII.
  bitgen::StreamOptions x1;
  x1.part = bitgen::Part::kX1;
  x1.seed = 9;
  // Kept after the file is written, because the readback is compared with these raw bytes rather
  // than with the bit file around them.
  const std::vector<std::uint8_t> stream = bitgen::MakeStream(x1);
  const std::u16string x1Path = Utf16(argv[2]) + u"\\x1-\u00e9t\u00e9.bit";
  Check(WriteFile16(x1Path, bitgen::BitFile(stream, true)), "write the X1 bit file");

  Say("open at 25 MHz");
  Check(open(env, self, 0, 25.0) == 0, "Open returns 0");
  Say("program X1");
  Check(program(env, self, 1, JavaString(x1Path)) == 0, "ProgramPe returns 0");
  Check(isConfigured(env, nullptr, 1) == JNI_TRUE, "X1 holds its configuration");

  Say("read X1 back");
  Object readback(Object::kByteArray);
  // Filled with a nonzero pattern, so that bytes the call leaves unwritten do not look like zeros
  // it delivered.
  readback.bytes.assign(421681, 0x55);
  jbyteArray bytes = static_cast<jbyteArray>(New(std::move(readback)));
  Check(readBack(env, self, 1, bytes) == 0, "ReadBackPE returns 0");
  // Byte 0 holds configuration bits 0-7 of the stream after its 40 header bits, preceded by
  // the three readback marker bits 0 1 1 minus the cut: stream bits 40.. land from bit 3 on.
  const std::vector<jbyte>& got = Of(bytes).bytes;
  bool matches = true;
  // Starts at 1 because byte 0 begins with the marker bits: for i = 0 and b = 0, s would be 37,
  // still inside the header.
  for (int i = 1; i < 1000; ++i) {
    std::uint8_t expected = 0;
    for (int b = 0; b < 8; ++b) {
      const int s = 40 + 8 * i + b - 3;  // bit 8i + b of the cut stream, at stream bit s
      // The stream numbers its bits from the top of each byte, the readback from the bottom. For i
      // = 1 and b = 0, s is 45, so bit 2 of stream[5] (7 - 45 % 8) lands in bit 0 of expected.
      expected |= ((stream[s / 8] >> (7 - s % 8)) & 1) << b;
    }
    // jbyte is signed, so without the cast a byte such as 0xF0 would compare as -16 against 240.
    matches &= static_cast<std::uint8_t>(got[i]) == expected;
  }
  Check(matches, "the readback carries the configuration bits");

  Say("type of X1");
  jobject target = New(Object(Object::kTarget));
  Check(peType(env, self, 1, target) == 0, "PEType returns 0");
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"setByteMirrored", "true"}, {"setPEType", "33"}, {"setHeaderBits", "0"}};
  // Comparing whole vectors also catches a missing, extra or reordered callback.
  Check(Of(target).calls == calls, "the three callbacks, in order, with their values");

  Say("memory");
  Object words(Object::kIntArray);
  // The values include both ends of the int range, so a lost or altered sign bit would show.
  words.ints = {1, -2, 0x7FFFFFFF, static_cast<jint>(0x80000000u)};
  jintArray data = static_cast<jintArray>(New(std::move(words)));
  // The four words fill the bank exactly to its end: 0x3FFFC + 4 = 0x40000. The read from 0x3FFFD
  // below would reach 0x40001, one word too far.
  writeMem(env, self, 2, 3, 0x3FFFC, 4, data);
  jintArray back = readMem(env, self, 2, 3, 0x3FFFC, 4);
  Check(back && Of(back).ints == Of(data).ints, "ReadMem gives back what WriteMem wrote");
  // The refusal must be an empty array, not null, because GetArrayLength dereferences the handle.
  Check(GetArrayLength(env, readMem(env, self, 2, 3, 0x3FFFD, 4)) == 0, "past the bank's end: empty");

  Say("FIFO");
  Object item(Object::kLongArray);
  // The highest and lowest bits are set, so losing or truncating either 32-bit half changes the
  // value.
  item.longs = {static_cast<jlong>(0x8000000000000001ull)};
  jlongArray items = static_cast<jlongArray>(New(std::move(item)));
  loadFifo(env, self, 4, 1, items);
  Check(fifoFlags(env, self, 4) == 2, "FIFO B0 full");
  jlongArray out = dumpFifo(env, self, 4, 1);
  Check(out && Of(out).longs.size() == 1 && Of(out).longs[0] == static_cast<jlong>(0x8000000000000001ull),
        "the item comes back with its sign bit");
  Check(fifoFlags(env, self, 4) == 1, "FIFO B0 empty");
  Check(dumpFifo(env, self, 4, 1) == nullptr, "an empty FIFO gives null");

  Say("clock, reset, handshake");
  // Only the difference is checked, so cycles stepped by the earlier calls do not matter.
  const jlong before = cyclesStepped(env, nullptr);
  step(env, self, 100000);
  Check(cyclesStepped(env, nullptr) - before == 100000, "Step delivers its cycles");
  peReset(env, self, 1, JNI_FALSE);
  // Mask 3 and value 2 differ, so getters that mixed up the two would fail the check.
  setHdsk(env, self, 2, 3, 2);
  Check(hdskMask(env, self, 2) == 3 && hdskValue(env, self, 2) == 2, "handshake lines of X2");
  Check(hdskMask(env, self, 3) == 0, "PE 3 refused");

  Say("the design's signals");
  // A null answer becomes an empty string, so the comparison fails as a normal check instead of
  // dereferencing null.
  auto text = [](jbyteArray a) { return a ? std::string(Of(a).bytes.begin(), Of(a).bytes.end()) : std::string(); };
  Check(text(signalsAnswer(env, nullptr, 0)) == "\1PE 0: no model is in the socket",
        "signals of an empty socket: the reason");
  Object name(Object::kByteArray);
  name.bytes = {'s', 'u', 'm'};
  Check(text(peekAnswer(env, nullptr, 2, static_cast<jbyteArray>(New(std::move(name))))) ==
            "\1PE 2: no model is in the socket",
        "peek in an empty socket: the reason");

  Say("close");
  close(env, self);
  Check(hdskMask(env, self, 0) == 0, "no board after Close");
  // Placed after the last native call, so it covers the whole run.
  Check(!pending, "no exception left pending");
  if (failures) return 1;
  Say("every check held");
  return 0;
}
