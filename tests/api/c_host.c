/* A host written in C that calls the library's exports directly.
 *   c_host twice IN OUT1 OUT2 ATTACH DATA   sets the annotation once, seals twice
 *   c_host once IN OUT ATTACH DATA          no setter at all (the defaults)
 *   c_host nulls IN OUT ATTACH              null arguments in every position
 *   c_host loop N IN OUT BADOUT ATTACH      N calls with a Korean watermark line,
 *                                           every second one saving to BADOUT
 *                                           (fails with -1003); prints the
 *                                           resident memory and open files
 *                                           after call 10 and after the last
 *   c_host each ATTACH DATA                 seals each "IN<TAB>OUT" line of
 *                                           the standard input with the
 *                                           defaults; one "IN<TAB>result N"
 *                                           line each, written as it ends
 * Prints one "result N" line per docSeal call. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/docseal.h"

static long residentKiB(void)
{
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident * 4;
}

static int openFiles(void)
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    struct dirent* e;
    if (!d) return -1;
    while ((e = readdir(d)) != NULL)
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

int main(int argc, char** argv)
{
    if (argc >= 7 && strcmp(argv[1], "loop") == 0) {
        int n = atoi(argv[2]), i, ok = 0, failed = 0;
        setRow1Text("\xed\x99\x8d\xea\xb8\xb8\xeb\x8f\x99 2024-01-01");
        for (i = 1; i <= n; ++i) {
            int r = docSeal(argv[3], (i % 2) ? argv[4] : argv[5], argv[6], "data");
            if (r == 0) ++ok;
            else if (r == -1003) ++failed;
            if (i == 10 || i == n) printf("after %d rss %ld files %d\n", i, residentKiB(), openFiles());
        }
        printf("ok %d failed %d\n", ok, failed);
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "each") == 0) {
        char line[8192];
        while (fgets(line, sizeof line, stdin)) {
            char* tab = strchr(line, '\t');
            char* end = strchr(line, '\n');
            if (!tab || !end) continue;
            *tab = '\0';
            *end = '\0';
            printf("%s\tresult %d\n", line, docSeal(line, tab + 1, argv[2], argv[3]));
            fflush(stdout);
        }
        return 0;
    }
    if (argc >= 7 && strcmp(argv[1], "twice") == 0) {
        setAnnotLocateX(100);
        setAnnotLocateY(200);
        setAnnotWidth(40);
        setAnnotHeight(20);
        printf("result %d\n", docSeal(argv[2], argv[3], argv[5], argv[6]));
        printf("result %d\n", docSeal(argv[2], argv[4], argv[5], argv[6]));
        return 0;
    }
    if (argc >= 6 && strcmp(argv[1], "once") == 0) {
        printf("result %d\n", docSeal(argv[2], argv[3], argv[4], argv[5]));
        return 0;
    }
    if (argc >= 5 && strcmp(argv[1], "nulls") == 0) {
        setTitleText(NULL);
        setAnnotPngImagePath(NULL);
        printf("result %d\n", docSeal(NULL, argv[3], argv[4], "x"));
        printf("result %d\n", docSeal(argv[2], argv[3], NULL, "x"));
        printf("result %d\n", docSeal(argv[2], NULL, argv[4], "x"));
        printf("result %d\n", docSeal(argv[2], argv[3], argv[4], NULL));
        return 0;
    }
    fprintf(stderr, "usage: c_host twice|once|nulls|loop|each ...\n");
    return 2;
}
