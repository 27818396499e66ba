/* The terminal program's second opinion on a program, as its screen gets it:
 * each condition's number, verdict and lines from the plugin's door
 * (kora-solver.so), one record a condition, for web/bench.js to compare with
 * the page's.
 *
 *   door_lines PLUGIN FILE.ver
 *
 * Each record: "NUMBER VERDICT FAILINGAT", then the lines, then a line "." */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*Emit)(void*, int, const char*, const char*, long);
typedef int (*Door)(const char*, unsigned long, unsigned, int, Emit, void*);

static int emit(void* context, int number, const char* verdict, const char* lines, long at) {
    (void)context;
    printf("%d %s %ld\n%s\n.\n", number, verdict, at, lines);
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: door_lines PLUGIN FILE.ver\n");
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    Door door = plugin ? (Door)dlsym(plugin, "kora_door_opinions") : NULL;
    if (!door) {
        fprintf(stderr, "door_lines: %s\n", dlerror());
        return 2;
    }
    FILE* f = fopen(argv[2], "rb");
    if (!f) {
        perror(argv[2]);
        return 2;
    }
    static char text[1 << 20];
    size_t n = fread(text, 1, sizeof text, f);
    fclose(f);
    return door(text, n, 2000, 0, emit, NULL);
}
