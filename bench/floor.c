/* The floor of a run: a minimal dynamically linked C program that prints
   one line. Whatever any such program pays to start, it pays too. */
#include <stdio.h>

int main(void)
{
    puts("Tue 14-Sep-1993 09:05 Finished /bin/sh");
    return 0;
}
