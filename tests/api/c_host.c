/* A host written in C that calls the library's exports directly.
 *   c_host twice IN OUT1 OUT2 ATTACH DATA   sets the annotation once, seals twice
 *   c_host once IN OUT ATTACH DATA          no setter at all (the defaults)
 *   c_host nulls IN OUT ATTACH              null arguments in every position
 * Prints one "result N" line per docSeal call. */
#include <stdio.h>
#include <string.h>

#include "api/docseal.h"

int main(int argc, char** argv)
{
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
    fprintf(stderr, "usage: c_host twice|once|nulls ...\n");
    return 2;
}
