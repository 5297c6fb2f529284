// SPDX-License-Identifier: MIT
// A qemu-user TCG plugin that counts the guest instructions executed between
// marker calls, by mnemonic, for bench/counts.py. The program under it
// marks where the measured work starts and stops with close(count_start)
// and close(count_stop) (see kernel_count.cpp): descriptors no process has
// open, so the calls do nothing but reach the plugin's system-call hook,
// which takes a snapshot of the counters. close's system call number, which
// differs between architectures, is given as close=NUMBER. Counting is
// inline, with no call out of the translated code: each translated block
// adds, when it starts, how many of each mnemonic it holds to that
// mnemonic's counter (which gave the same totals as adding one per executed
// instruction, on ppc64el, armhf, amd64 and sparc64). At exit it writes, to
// the file given as out=PATH, the number of measured stretches and each
// mnemonic with its count over them; telling which mnemonics are
// conditional branches is the script's job, architecture by architecture.
//
// Built against Debian's include/qemu/qemu-plugin.h of the qemu it loads in:
//   gcc -shared -fPIC -O2 -I DIR count_plugin.c -o count_plugin.so
//   qemu-ppc64le -plugin ./count_plugin.so,out=counts.txt,close=6 PROGRAM ...
#include <qemu-plugin.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

enum { count_start = 0x6b636e74, count_stop = 0x6b636e75 };

// One per mnemonic. Each is allocated on its own and never moves, since
// translated code adds to its count through its address.
struct mnemonic {
    char name[48];
    uint64_t count;     // every execution, measured or not
    uint64_t at_start;  // count at the last start marker
    uint64_t measured;  // the sum over measured stretches
};

struct counts {
    struct mnemonic **all;
    size_t n, room;
    int open;  // inside a measured stretch
    unsigned long stretches, unpaired;
    char *out;
    int64_t close_number;  // the marker call's system call number
};

// Plugins have no way to reach user data from the system-call and
// translation hooks but this.
static struct counts counts;

// The mnemonic of a disassembled instruction: its first word, and the next
// one too after an x86 prefix, so that "rep movsb" is not a "rep".
static void mnemonic_of(const char *disas, char *name, size_t size)
{
    static const char *const prefixes[] = {"rep",  "repz", "repnz",   "repe",   "repne",
                                           "lock", "bnd",  "notrack", "data16", "addr32"};
    size_t at = 0, i = 0;
    while (disas[i] == ' ' || disas[i] == '\t')
        ++i;
    for (int words = 0; words < 2; ++words) {
        size_t begin = at;
        while (disas[i] != '\0' && disas[i] != ' ' && disas[i] != '\t' && at + 1 < size)
            name[at++] = disas[i++];
        name[at] = '\0';
        int prefix = 0;
        for (size_t p = 0; p < sizeof prefixes / sizeof *prefixes; ++p)
            prefix |= strcmp(name + begin, prefixes[p]) == 0;
        if (!prefix || words == 1)
            break;
        while (disas[i] == ' ' || disas[i] == '\t')
            ++i;
        if (at + 1 < size)
            name[at++] = ' ';
    }
    if (at == 0)
        snprintf(name, size, "?");
}

static struct mnemonic *find(const char *name)
{
    for (size_t i = 0; i < counts.n; ++i)
        if (strcmp(counts.all[i]->name, name) == 0)
            return counts.all[i];
    if (counts.n == counts.room) {
        counts.room = counts.room ? 2 * counts.room : 256;
        counts.all = realloc(counts.all, counts.room * sizeof *counts.all);
        if (counts.all == NULL)
            abort();
    }
    struct mnemonic *m = calloc(1, sizeof *m);
    if (m == NULL)
        abort();
    snprintf(m->name, sizeof m->name, "%s", name);
    counts.all[counts.n++] = m;
    return m;
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    struct mnemonic **seen = calloc(n ? n : 1, sizeof *seen);
    uint64_t *times = calloc(n ? n : 1, sizeof *times);
    size_t distinct = 0;
    if (seen == NULL || times == NULL)
        abort();
    for (size_t i = 0; i < n; ++i) {
        char *disas = qemu_plugin_insn_disas(qemu_plugin_tb_get_insn(tb, i));
        char name[48];
        mnemonic_of(disas ? disas : "?", name, sizeof name);
        free(disas);
        struct mnemonic *m = find(name);
        size_t k = 0;
        while (k < distinct && seen[k] != m)
            ++k;
        if (k == distinct)
            seen[distinct++] = m;
        ++times[k];
    }
    for (size_t k = 0; k < distinct; ++k)
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &seen[k]->count,
                                                 times[k]);
    free(seen);
    free(times);
}

static void system_call(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t a1,
                        uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                        uint64_t a7, uint64_t a8)
{
    (void)id, (void)vcpu, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    // Another call may come with the marker left in its first argument's
    // register (m68k's get_thread_area, which sets errno after the marker
    // fails): only close() is a marker.
    if (number != counts.close_number)
        return;
    if (a1 == count_start) {
        counts.unpaired += counts.open;
        counts.open = 1;
        for (size_t i = 0; i < counts.n; ++i)
            counts.all[i]->at_start = counts.all[i]->count;
    } else if (a1 == count_stop) {
        if (!counts.open) {
            ++counts.unpaired;
            return;
        }
        counts.open = 0;
        ++counts.stretches;
        for (size_t i = 0; i < counts.n; ++i)
            counts.all[i]->measured += counts.all[i]->count - counts.all[i]->at_start;
    }
}

static void finished(qemu_plugin_id_t id, void *data)
{
    (void)id, (void)data;
    FILE *f = fopen(counts.out, "w");
    if (f == NULL) {
        qemu_plugin_outs("count_plugin: cannot write its output file\n");
        return;
    }
    fprintf(f, "stretches %lu\nunpaired %lu\n", counts.stretches, counts.unpaired + counts.open);
    for (size_t i = 0; i < counts.n; ++i)
        if (counts.all[i]->measured)
            fprintf(f, "%llu %s\n", (unsigned long long)counts.all[i]->measured,
                    counts.all[i]->name);
    fclose(f);
}

QEMU_PLUGIN_EXPORT int
qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    (void)info;
    for (int i = 0; i < argc; ++i)
        if (strncmp(argv[i], "out=", 4) == 0)
            counts.out = strdup(argv[i] + 4);
        else if (strncmp(argv[i], "close=", 6) == 0)
            counts.close_number = strtoll(argv[i] + 6, NULL, 10);
    if (counts.out == NULL || counts.close_number == 0) {
        qemu_plugin_outs("count_plugin: needs out=PATH,close=NUMBER\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_vcpu_syscall_cb(id, system_call);
    qemu_plugin_register_atexit_cb(id, finished, NULL);
    return 0;
}
