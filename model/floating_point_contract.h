#ifndef PKHSIM_MODEL_FLOATING_POINT_CONTRACT_H_
#define PKHSIM_MODEL_FLOATING_POINT_CONTRACT_H_

// The arithmetic every file of the core (model/, output/, sweep/, fit/)
// keeps, whatever flags it is compiled with: each operation rounds to its
// type, in the order the source writes it. A multiply and an add are never
// fused into one instruction (a fused multiply-add rounds once, and the
// files would differ in their last digits) and no sum is reordered, so
// that a build with -march=native, with -mfma, or with GCC's default
// -ffp-contract=fast (its GNU modes, R's flags, ARM) writes the same bytes
// as the project's own build.
//
// Every file of the core includes this header first: a pragma holds from
// where it stands to the end of the translation unit, so it covers the file's
// code, the headers it includes after it and the templates they define.
// Headers of the core include it too, so that their inline functions
// compile to the same arithmetic in any file that uses them.
//
// GCC: `#pragma GCC optimize` sets -ffp-contract=off for every function
// defined after it.
// Clang (Emscripten's too): `#pragma clang fp` turns contraction and
// reassociation off for what follows. It holds under clang's default
// (-ffp-contract=on, which fuses within an expression) and under
// -ffp-contract=fast-honor-pragmas; clang's -ffp-contract=fast disregards
// every pragma by design, so a clang build must not be given it.
// What no pragma undoes is refused: -ffast-math and its parts that the
// compiler announces, and excess precision (x87 arithmetic).

#if defined(__clang__)
#pragma clang fp contract(off)
#pragma clang fp reassociate(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#else
#error "the core's floating-point contract is stated for GCC and clang only"
#endif

// -ffast-math and its parts, as the compiler announces them
// (__FINITE_MATH_ONLY__ is 0 when it is off).
#if defined(__FAST_MATH__) || __FINITE_MATH_ONLY__ ||                \
    defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || \
    defined(__NO_SIGNED_ZEROS__)
#error "no part of -ffast-math may build the core: results would differ"
#endif
// Excess precision: x87 arithmetic instead of SSE2.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "the core needs each operation rounded to its type (SSE2, not x87)"
#endif

#endif  // PKHSIM_MODEL_FLOATING_POINT_CONTRACT_H_
