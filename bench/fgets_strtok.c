/* SPDX-License-Identifier: MIT */
/* The straightforward line-by-line token lister, kept only to compare
 * against: fgets into a 256-byte buffer, strtok_r at blanks, puts each token. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void)
{
    char *buffer = malloc(256);
    FILE *file = fopen("input.txt", "r");
    if (buffer == NULL || file == NULL) {
        perror("Error opening file");
        return 1;
    }
    while (fgets(buffer, 256, file) != NULL) {
        char *saveptr = NULL;
        for (char *token = strtok_r(buffer, " ", &saveptr); token != NULL;
             token = strtok_r(NULL, " ", &saveptr))
            puts(token);
    }
    fclose(file);
    return 0;
}
