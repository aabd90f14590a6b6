// A 128-bit integer for the products of media times, rates and file lengths that overflow 64 bits
// (ten hours in 100 ns units times a sample rate, a terabyte times ten million).
#pragma once

__extension__ typedef __int128 Int128;
