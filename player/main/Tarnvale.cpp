// Tarnvale: the player's entry point.
#include <cstdio>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    std::puts("Tarnvale v3.35");
    return 0;
}
