/* Preloaded into a Wine program's Unix process: holds its Unix exit for 2 s, as a loaded machine
 * can, in the program named by SLOW_EXIT_PROGRAM only. Both ways out are held: exit() runs the
 * library destructors, a crash's end calls _exit(). */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int is_the_named_program(void) {
    const char* wanted = getenv("SLOW_EXIT_PROGRAM");
    char command[4096] = {0};
    FILE* file = fopen("/proc/self/cmdline", "r");
    if (wanted == NULL || file == NULL) {
        if (file != NULL)
            fclose(file);
        return 0;
    }
    size_t length = fread(command, 1, sizeof command - 1, file);
    fclose(file);
    for (size_t i = 0; i < length; ++i) {
        if (command[i] == '\0')
            command[i] = ' ';
    }
    return strstr(command, wanted) != NULL;
}

__attribute__((destructor)) static void hold_the_exit(void) {
    if (is_the_named_program())
        sleep(2);
}

void _exit(int status) {
    if (is_the_named_program())
        sleep(2);
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}
