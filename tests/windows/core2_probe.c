/* Built with -mpopcnt or -msse4.1, one instruction a Core 2 lacks (POPCNT, or
   SSE4.1's ROUNDSD for floor): it shows that the emulated processor the
   Windows tests run the programs on stops a program at such an instruction.
   Built without either, it runs there. */
#include <math.h>
#include <stdio.h>

volatile unsigned bits = 0xF0F0u;
volatile double value = 2.5;

int main(void)
{
    printf("%d %.0f\n", __builtin_popcount(bits), floor(value));
    return 0;
}
