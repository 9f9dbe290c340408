// Decoding the interface firmware's revision registers and comparing them with our release.
#include "device/device.h"

#include "board/messages.h"
#include "device/interface_revision.h"

#include <cstdio>
#include <new>

#include "board/vudor1_board.h"

namespace {

// Indexed by month - 1, so a month must be within 1 to 12 before it is looked up here.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Both registers are loaded before any field is decoded, and the fields then come from the cached
// words. Each register is thus read once, and fields of one register belong to the same read.
InterfaceRevision::InterfaceRevision(Vudor1Board& board) {
  Revision0Reg& r0 = board.revision0;
  Revision1Reg& r1 = board.revision1;
  r0.Load();
  r1.Load();
  // The year is split over the two registers, with year_hi counting units of 64: 31 and 20 give 31
  // * 64 + 20 = 2004.
  year = static_cast<std::int32_t>(r1.Cached(r1.year_hi) * 64 + r0.Cached(r0.year_lo));
  month = static_cast<std::int32_t>(r0.Cached(r0.month));
  day = static_cast<std::int32_t>(r0.Cached(r0.day));
  hour = static_cast<std::int32_t>(r0.Cached(r0.hour));
  minute = static_cast<std::int32_t>(r0.Cached(r0.minute));
  second = static_cast<std::int32_t>(r0.Cached(r0.second));
  major = static_cast<std::int32_t>(r1.Cached(r1.major));
  minor = static_cast<std::int32_t>(r1.Cached(r1.minor));
  patch = static_cast<std::int32_t>(r1.Cached(r1.patch));
  // A month of 0 or above 12 would index outside kMonthNames. It is replaced by 1 in the record
  // too, so callers see January and only the printed warning tells the difference. The other
  // fields are stored as read.
  if (month == 0 || month > 12) {
    Print("Warning:  VUDOR-1 IF firmware revision data appears to be skewed!\n");
    month = 1;
  }
  // Minutes and seconds are padded to two digits but the hour is not, as in "9:07:30". snprintf
  // cuts the text to the array's size and always terminates it.
  std::snprintf(text, sizeof text, "Vudor1 IF bridge revision %d.%d.%d, compiled %d %s %d at %d:%.2d:%.2d",
                major, minor, patch, day, kMonthNames[month - 1], year, hour, minute, second);
}

// Touches no board and does not check the month.
InterfaceRevision::InterfaceRevision(std::int32_t year_, std::int32_t month_, std::int32_t day_,
                                     std::int32_t hour_, std::int32_t minute_, std::int32_t second_,
                                     std::int32_t major_, std::int32_t minor_, std::int32_t patch_)
    : year(year_), month(month_), day(day_), hour(hour_), minute(minute_), second(second_),
      major(major_), minor(minor_), patch(patch_), text{} {}

// The record is created on the first call and reused later, so a repeated check prints again
// without reading the registers. If allocation fails, the call returns without a message and the
// next one tries again.
void Vudor1Board::CheckRelease() {
  if (!interfaceRevision) interfaceRevision = new (std::nothrow) InterfaceRevision(*this);
  if (!interfaceRevision) return;
  const InterfaceRevision& r = *interfaceRevision;

  const char* advice = nullptr;
  // Compared from major to patch, and the first difference decides the advice. Firmware 1.8.12
  // against 1.9.10 stops at minor 8 < 9, and its higher patch is never considered. A major
  // difference gets the same advice in either direction.
  if (r.major != kReleaseMajor) {
    advice = "          *  Serious hardware-software incompatibilities can result\n"
             "             from a difference in major revision IDs.\n";
  } else if (r.minor < kReleaseMinor) {
    advice = "          *  Some minor feature updates or bug fixes that are supported\n"
             "             in this API may not be supported by your hardware.\n";
  } else if (r.minor > kReleaseMinor) {
    advice = "          *  Some minor feature updates or bug fixes that are supported\n"
             "             in your hardware may not be supported by your hardware.\n";
  } else if (r.patch < kReleasePatch) {
    advice = "          *  Some minor bug fixes that are supported in this API may not\n"
             "             be supported by your hardware.\n";
  } else if (r.patch > kReleasePatch) {
    advice = "          *  Some minor bug fixes that are supported in your hardware\n"
             "             may not be supported by your hardware.\n";
  }

  // No advice means that all three numbers are equal.
  if (!advice) {
    PrintErr("################  VUDOR-1 Release %d.%d.%d  ################\n",
                 kReleaseMajor, kReleaseMinor, kReleasePatch);
    return;
  }
  PrintErr("* WARNING *  The IF PROM is revision %d.%d.%d, but this API version\n"
               "             is compiled as revision %d.%d.%d.\n",
               r.major, r.minor, r.patch, kReleaseMajor, kReleaseMinor, kReleasePatch);
  PrintErr("%s", advice);
}
