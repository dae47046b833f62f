// The floating-point unit's working precision.  Every Extended operation must round to a
// 64-bit significand.  On 32-bit Windows the x87 unit may be handed to the program set to a
// 53-bit significand (the system's default there), which would round every Extended result
// as a double; Linux starts processes with the full 64 bits.
#pragma once

namespace mozaikator {

// Sets the x87 unit to a 64-bit significand and rounding to nearest, ties to even, leaving
// its exception masks alone.  Call first thing in main, before any Extended arithmetic.
inline void EnsureExtendedPrecision() {
#if defined(_WIN32) && defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  // Bits 8-9: precision control (11 = 64-bit significand); bits 10-11: rounding (00 = nearest).
  control = static_cast<unsigned short>((control & ~0x0F00u) | 0x0300u);
  __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

}  // namespace mozaikator
