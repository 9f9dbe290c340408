// For vudor1's test, loaded with LD_PRELOAD: operator new throws std::bad_alloc for any block
// of VUDOR1_FAIL_NEW_FROM bytes or more, as it would where memory has run out.
#include <cstdlib>
#include <new>

namespace {

std::size_t Threshold() {
  static const std::size_t from = [] {
    const char* text = std::getenv("VUDOR1_FAIL_NEW_FROM");
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 0;
  }();
  return from;
}

void* Allocate(std::size_t size) {
  if (Threshold() && size >= Threshold()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
