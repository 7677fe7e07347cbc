/*
 * Counts the heap and lock calls that a marked thread makes and sorts them by whose code made
 * them. The C library's entry points are replaced by hooks that pass the caller's address to
 * countHeap() or countLock(), then go on to the real function. Those two find the origin from the
 * caller, a cache (locks only) or a stack walk matched against module ranges and the program's
 * symbols. RealtimeProbe fills these tables in refresh(), turns counting on and off for the
 * calling thread, and reads the totals. The tables and totals are file-wide, so probes share them.
 */
#include "RealtimeProbe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // A sanitizer puts its own versions of malloc and the pthread calls in place, so the hooks are
 // left out of such a build and available() returns false.
 #define VARO_PROBE_HOOKS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define VARO_PROBE_HOOKS 0
 #endif
#endif
#ifndef VARO_PROBE_HOOKS
 #define VARO_PROBE_HOOKS 1
#endif

using varo::moravel::test::Origin;

// Everything the hooks use lives outside the program's namespace, so that
// the probe's own frames never look like the program's code.
namespace
{
    // The deepest stack that is walked. When the frame that would tell the origin lies further out
    // than this, classify() doesn't see it and the call counts as other.
    constexpr int kFrames = 48;
    constexpr int kOwnStacks = 4;
    constexpr int kCacheSlots = 8192;
    constexpr int kRanges = 256;

    //==========================================================================
    // State of the counting thread.
    __thread bool counting __attribute__ ((tls_model ("initial-exec"))) = false;
    // Set while the probe itself works: a stack walk may allocate or lock, and without this flag
    // the hooks would call themselves without end. The initial-exec model reaches the flag at a
    // fixed offset from the thread pointer, with no lazy allocation on first use that could enter
    // malloc again.
    __thread bool busy __attribute__ ((tls_model ("initial-exec"))) = false;

    std::atomic<std::uint64_t> heapCounts[varo::moravel::test::kOrigins];
    std::atomic<std::uint64_t> lockCounts[varo::moravel::test::kOrigins];

    /** The origin of a lock by the lock and the place that took it. */
    struct CacheSlot
    {
        std::uintptr_t lock = 0;
        std::uintptr_t caller = 0;
        // Negative marks a free slot, which is where a search in countLock() stops.
        int origin = -1;
    };
    // Plain memory without a lock: countLock() fills it on the counting thread and refresh()
    // empties it, so the two must not run at the same time, and one thread should count at a time.
    CacheSlot cache[kCacheSlots];

    struct OwnStack
    {
        void* frames[kFrames];
        int size = 0;
    };
    OwnStack ownStacks[kOwnStacks];
    std::atomic<int> ownStackCount { 0 };

    //==========================================================================
    // Where code lies: the program's functions by name, and the products' modules.
    struct Symbol
    {
        // The address as the file gives it, before loading. The name below is an offset into the
        // string table, not a pointer.
        std::uintptr_t start = 0;
        std::uintptr_t size = 0;
        std::uint32_t name = 0;
    };

    // Half-open: start belongs to the range, end doesn't.
    struct Range
    {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
    };

    std::vector<Symbol> symbols;   // sorted by start, relative to the program's load address
    std::string names;             // the program's string table
    std::uintptr_t programBase = 0;
    Range programRanges[kRanges];
    int programRangeCount = 0;
    Range productRanges[kRanges];
    int productRangeCount = 0;

    bool within (Range const* ranges, int count, std::uintptr_t a)
    {
        for (int i = 0; i < count; ++i)
            if (a >= ranges[i].start && a < ranges[i].end)
                return true;
        return false;
    }

    /** The mangled name of the program's function holding the address, or null. */
    char const* programSymbol (std::uintptr_t address)
    {
        if (symbols.empty() || ! within (programRanges, programRangeCount, address))
            return nullptr;

        // The symbols hold addresses from the file, so the load address has to come off before
        // they can be compared.
        auto const a = address - programBase;
        std::size_t lo = 0, hi = symbols.size();
        // Narrows down to the last symbol that starts at or before the address. With starts 0x100,
        // 0x200, 0x300 and a = 0x250, mid 1 moves lo to 1, mid 2 moves hi to 2, and symbol 1 is
        // left. An address before the first symbol also ends at lo = 0, which the check below
        // turns away.
        while (hi - lo > 1)
        {
            auto const mid = (lo + hi) / 2;
            if (symbols[mid].start <= a)
                lo = mid;
            else
                hi = mid;
        }
        auto const& s = symbols[lo];
        // A symbol of size 0 has no known end, so it is taken to reach up to the next symbol. For
        // the others, an address in the gap behind them gets no name.
        if (a < s.start || (s.size > 0 && a >= s.start + s.size))
            return nullptr;
        return names.c_str() + s.name;
    }

    /** Reads the program's function symbols from its own file. */
    void readProgramSymbols()
    {
        // When this can't be read or holds no symbol table, the list stays empty and
        // programSymbol() gives null for every address. Calls are then told apart only as products
        // or other.
        std::ifstream file ("/proc/self/exe", std::ios::binary);
        if (! file)
            return;

        Elf64_Ehdr header {};
        if (! file.read (reinterpret_cast<char*> (&header), sizeof (header))
            || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
            return;

        std::vector<Elf64_Shdr> sections (header.e_shnum);
        file.seekg ((std::streamoff) header.e_shoff);
        if (! file.read (reinterpret_cast<char*> (sections.data()), (std::streamsize) (sections.size() * sizeof (Elf64_Shdr))))
            return;

        for (auto const& section : sections)
        {
            // The full symbol table is wanted, since it also lists functions that aren't exported.
            // Its sh_link is the index of the section with its names, checked here before it is
            // used as one.
            if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size())
                continue;

            auto const& strings = sections[section.sh_link];
            names.resize (strings.sh_size);
            file.seekg ((std::streamoff) strings.sh_offset);
            file.read (names.data(), (std::streamsize) names.size());

            std::vector<Elf64_Sym> table (section.sh_size / sizeof (Elf64_Sym));
            file.seekg ((std::streamoff) section.sh_offset);
            file.read (reinterpret_cast<char*> (table.data()), (std::streamsize) (table.size() * sizeof (Elf64_Sym)));

            // A value of 0 belongs to a function the program only imports. The check of the name's
            // offset keeps programSymbol() from pointing outside the string table.
            for (auto const& s : table)
                if (ELF64_ST_TYPE (s.st_info) == STT_FUNC && s.st_value != 0 && s.st_name < names.size())
                    symbols.push_back ({ (std::uintptr_t) s.st_value, (std::uintptr_t) s.st_size, s.st_name });
        }

        // The binary search in programSymbol() needs this order.
        std::sort (symbols.begin(), symbols.end(), [] (Symbol const& a, Symbol const& b) { return a.start < b.start; });
    }

    // Called by dl_iterate_phdr() for each loaded module; returning 0 lets the walk go on. It only
    // appends, so refresh() has to zero the base and both range counts first.
    int noteModule (dl_phdr_info* info, size_t, void*)
    {
        auto const isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == 0;
        // A VST3 plug-in is a bundle, a folder whose name ends in .vst3, so the path of the module
        // inside it holds this text.
        auto const isProduct = ! isProgram && std::strstr (info->dlpi_name, ".vst3/") != nullptr;
        if (! isProgram && ! isProduct)
            return 0;

        if (isProgram && programBase == 0)
            programBase = info->dlpi_addr;
        else if (isProgram)
            return 0;  // the first entry is the program; the vDSO has no name either

        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            auto const& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD)
                continue;
            // The size in memory rather than in the file, so that zero-filled data at the end of a
            // segment is covered too.
            Range const range { info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_memsz };
            if (isProgram && programRangeCount < kRanges)
                programRanges[programRangeCount++] = range;
            else if (isProduct && productRangeCount < kRanges)
                productRanges[productRangeCount++] = range;
        }
        return 0;
    }

    //==========================================================================
    bool has (char const* name, char const* part) { return std::strstr (name, part) != nullptr; }

    /** A function of the program's own namespace (or a lambda inside one). */
    bool isOwn (char const* name)
    {
        // Mangled names put each part's length before it, and the namespace must stand near the
        // front to count. In _ZN4varo7moravel... it is at offset 3, so the function is the
        // program's own. In _ZNSt6vectorIN4varo7moravel... it is at 14: a library template that
        // only has one of the program's types as an argument.
        auto const* at = std::strstr (name, "4varo7moravel");
        return at != nullptr && at - name <= 12;  // _ZN, _ZNK, _ZZN (a lambda), _ZThn..._N (a thunk)
    }

    /** Whose a call is, from its stack, innermost frame first. */
    Origin classify (void* const* frames, int count)
    {
        // These flags remember library functions passed on the way out. They don't settle the
        // origin by themselves; the program's own frame further out does.
        auto throughMidiBuffer = false;
        auto throughSetSize = false;

        for (int i = 0; i < count; ++i)
        {
            // Frames after the first are return addresses, which point behind the call. One byte
            // less lies within the call itself, even when it is the last instruction of its
            // function.
            auto const address = (std::uintptr_t) frames[i] - (i > 0 ? 1 : 0);
            if (within (productRanges, productRangeCount, address))
                return Origin::products;

            auto const* name = programSymbol (address);
            if (name == nullptr)
                continue;  // the C library, the C++ library, the unwinder

            // This test and the two after it come before isOwn(), so that a matching function in
            // the program's own namespace gets its special origin and not ownCode.
            if (has (name, "20MidiMessageCollector"))
                return Origin::riverCollector;
            if (has (name, "4sendERKN4juce10MidiBufferEdd"))
                return Origin::midiOutQueue;
            if (has (name, "10ParamWatch"))
                return Origin::paramLock;
            if (isOwn (name))
            {
                // Tested before the MIDI flag, so it wins when both are set. A setSize() reached
                // from another of the program's functions falls through to the cases below.
                if (throughSetSize && has (name, "9FieldNode12processBlock"))
                    return Origin::dryGrowth;
                if (throughMidiBuffer)
                    return Origin::midiBufferGrowth;
                return Origin::ownCode;
            }
            // Reached only while no own frame has been met further in: own code called by the
            // graph has already returned above, while the graph's own work ends here.
            if (has (name, "AudioProcessorGraph") || has (name, "RenderSequence"))
                return Origin::juceGraph;
            if (has (name, "VST3") || has (name, "13MidiEventList") || has (name, "PluginInstance"))
                return Origin::juceHost;
            // The text is looked for in the whole mangled name, parameters included, so a function
            // that merely takes a MidiBuffer sets the flag as well.
            if (has (name, "10MidiBuffer"))
                throughMidiBuffer = true;
            if (has (name, "11AudioBufferIfE7setSize"))
                throughSetSize = true;
        }
        return Origin::other;
    }

    // Keeps the first kOwnStacks different stacks. Two are the same only when every return address
    // matches, so two calls from different places in one function are kept apart. Further ones are
    // still counted, just not kept.
    void keepOwnStack (void* const* frames, int count)
    {
        auto const index = ownStackCount.load (std::memory_order_relaxed);
        if (index >= kOwnStacks)
            return;
        for (int i = 0; i < index; ++i)
            if (ownStacks[i].size == count && std::memcmp (ownStacks[i].frames, frames, sizeof (void*) * (size_t) count) == 0)
                return;
        std::memcpy (ownStacks[index].frames, frames, sizeof (void*) * (size_t) count);
        ownStacks[index].size = count;
        ownStackCount.store (index + 1, std::memory_order_relaxed);
    }

    Origin fromStack()
    {
        void* frames[kFrames];
        auto const count = backtrace (frames, kFrames);
        auto const origin = classify (frames, count);
        if (origin == Origin::ownCode)
            keepOwnStack (frames, count);
        return origin;
    }

    void bump (std::atomic<std::uint64_t>* counts, Origin origin)
    {
        counts[(int) origin].fetch_add (1, std::memory_order_relaxed);
    }

    //==========================================================================
    // The hooks' bodies: only on a counting thread, never from inside the probe.
    void countHeap (void* caller)
    {
        // The flag belongs to the thread, so calls on other threads pass through uncounted.
        if (! counting || busy)
            return;
        busy = true;
        // A direct call from a product is settled without a stack walk. One that comes by way of
        // the C++ library, as with operator new, has its caller there, and classify() finds the
        // product further out.
        bump (heapCounts, within (productRanges, productRangeCount, (std::uintptr_t) caller) ? Origin::products : fromStack());
        busy = false;
    }

    void countLock (void const* lock, void* caller)
    {
        if (! counting || busy)
            return;
        // Every way out below has to clear this again, or the thread would count nothing more.
        busy = true;

        auto const callerAddress = (std::uintptr_t) caller;
        if (within (productRanges, productRangeCount, callerAddress))
        {
            bump (lockCounts, Origin::products);
            busy = false;
            return;
        }

        // The same lock taken from the same place has the same owner: look it up.
        auto const lockAddress = (std::uintptr_t) lock;
        // Where the search starts; it steps on from there, wrapping at the end, until it meets the
        // same pair or a free slot. In a full table without the pair, empty stays null and the
        // stack is walked each time.
        auto slot = (std::size_t) ((lockAddress * 0x9E3779B97F4A7C15ull) ^ (callerAddress * 0xC2B2AE3D27D4EB4Full)) % kCacheSlots;
        CacheSlot* empty = nullptr;
        for (int probes = 0; probes < kCacheSlots; ++probes, slot = (slot + 1) % kCacheSlots)
        {
            auto& entry = cache[slot];
            if (entry.origin < 0)
            {
                empty = &entry;
                break;
            }
            if (entry.lock == lockAddress && entry.caller == callerAddress)
            {
                bump (lockCounts, (Origin) entry.origin);
                busy = false;
                return;
            }
        }

        // An own lock is looked at afresh each time, so that its stacks are kept.
        auto const origin = fromStack();
        if (empty != nullptr && origin != Origin::ownCode)
            *empty = { lockAddress, callerAddress, (int) origin };
        bump (lockCounts, origin);
        busy = false;
    }

    //==========================================================================
    // The C library's own entry points.
    template <typename Function>
    Function next (char const* name, std::atomic<void*>& slot)
    {
        // RTLD_NEXT finds the definition behind this module's own; a plain lookup could return the
        // hook and recurse. Threads that meet a null slot together look up the same function, so
        // it doesn't matter whose store comes last.
        auto* f = slot.load (std::memory_order_acquire);
        if (f == nullptr)
        {
            f = dlsym (RTLD_NEXT, name);
            slot.store (f, std::memory_order_release);
        }
        return reinterpret_cast<Function> (f);
    }

    std::atomic<void*> realMutexLock, realMutexTryLock, realReadLock, realWriteLock, realTryReadLock,
        realTryWriteLock, realSpinLock, realSpinTryLock, realCondWait, realCondTimedWait;

} // namespace

#if VARO_PROBE_HOOKS
// As the C library declares them: noexcept, but for the condition waits.
extern "C"
{
    // Glibc's allocator under its internal names. Calling these needs no dlsym(), which may itself
    // allocate and so come back into the hook.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept
    {
        // The return address has to be taken in the hook itself: one call deeper it would point
        // into the hook instead of at the caller. Counting comes first, so a request that then
        // fails is counted too.
        countHeap (__builtin_return_address (0));
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        countHeap (__builtin_return_address (0));
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size) noexcept
    {
        countHeap (__builtin_return_address (0));
        return __libc_realloc (p, size);
    }

    void free (void* p) noexcept
    {
        // Freeing null does nothing, so it isn't counted.
        if (p != nullptr)
            countHeap (__builtin_return_address (0));
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        countHeap (__builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        countHeap (__builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        countHeap (__builtin_return_address (0));
        // The alignment must be a power of two and at least a pointer's size: 32 & 31 is 0 and
        // passes, 24 & 23 is 16 and is refused. Errors are returned, and the result is left
        // untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        auto* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (size_t size) noexcept
    {
        countHeap (__builtin_return_address (0));
        return __libc_memalign ((size_t) sysconf (_SC_PAGESIZE), size);
    }

    void* pvalloc (size_t size) noexcept
    {
        countHeap (__builtin_return_address (0));
        auto const page = (size_t) sysconf (_SC_PAGESIZE);
        // Rounds up to whole pages: with pages of 4096, a size of 5000 gives 9095 / 4096 = 2
        // pages, 8192 bytes, and 4096 stays 4096.
        return __libc_memalign (page, (size + page - 1) / page * page);
    }

    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        // Counted whether or not the thread has to wait. Unlocking has no hook, so a lock and its
        // unlock count as one.
        countLock (m, __builtin_return_address (0));
        return next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock", realMutexLock) (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
    {
        // A try counts even when it doesn't get the lock.
        countLock (m, __builtin_return_address (0));
        return next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock", realMutexTryLock) (m);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
    {
        countLock (l, __builtin_return_address (0));
        return next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock", realReadLock) (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
    {
        countLock (l, __builtin_return_address (0));
        return next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock", realWriteLock) (l);
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* l) noexcept
    {
        countLock (l, __builtin_return_address (0));
        return next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_tryrdlock", realTryReadLock) (l);
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* l) noexcept
    {
        countLock (l, __builtin_return_address (0));
        return next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_trywrlock", realTryWriteLock) (l);
    }

    int pthread_spin_lock (pthread_spinlock_t* l) noexcept
    {
        // The cast drops the volatile that the spin lock's type carries.
        countLock ((void const*) l, __builtin_return_address (0));
        return next<int (*) (pthread_spinlock_t*)> ("pthread_spin_lock", realSpinLock) (l);
    }

    int pthread_spin_trylock (pthread_spinlock_t* l) noexcept
    {
        countLock ((void const*) l, __builtin_return_address (0));
        return next<int (*) (pthread_spinlock_t*)> ("pthread_spin_trylock", realSpinTryLock) (l);
    }

    // A cancellation point: glibc ends a cancelled thread by unwinding its stack, which noexcept
    // would stop. The condition, not the mutex, is the key for the cache.
    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        countLock (c, __builtin_return_address (0));
        return next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait", realCondWait) (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, timespec const* t)
    {
        countLock (c, __builtin_return_address (0));
        return next<int (*) (pthread_cond_t*, pthread_mutex_t*, timespec const*)> ("pthread_cond_timedwait",
                                                                                  realCondTimedWait) (c, m, t);
    }
}
#endif

namespace varo::moravel::test
{
namespace
{
    juce::String describeStack (OwnStack const& stack)
    {
        juce::StringArray lines;
        // Starts at 1 to leave out the frame of fromStack(). The limit is on lines kept, so
        // skipped frames don't use it up.
        for (int i = 1; i < stack.size && lines.size() < 14; ++i)
        {
            auto const address = (std::uintptr_t) stack.frames[i] - 1;
            juce::String name;
            if (auto const* mangled = programSymbol (address))
            {
                // The demangled text is allocated with malloc and has to be freed here; on failure
                // it is null, the name is used as it stands, and freeing null is harmless.
                int status = 0;
                auto* plain = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
                name = status == 0 && plain != nullptr ? juce::String (plain) : juce::String (mangled);
                std::free (plain);
            }
            else
            {
                // Another module: its exported name, else the module and the offset in it.
                Dl_info info {};
                if (dladdr ((void*) address, &info) != 0 && info.dli_sname != nullptr)
                    name = info.dli_sname;
                else if (info.dli_fname != nullptr)
                    name = juce::File (info.dli_fname).getFileName() + "+0x"
                           + juce::String::toHexString ((juce::int64) (address - (std::uintptr_t) info.dli_fbase));
                else
                    name = "?";
            }
            // The probe's own frames and the entry points it stands in for.
            if (name.startsWith ("backtrace") || name.startsWith ("(anonymous namespace)::")
                || name.startsWith ("_ZN12_GLOBAL__N_1") || name == "malloc" || name == "free" || name == "realloc"
                || name == "calloc" || name.startsWith ("pthread_"))
                continue;
            lines.add ("    " + name.substring (0, 160));
        }
        return lines.joinIntoString ("\n");
    }
}

char const* nameOf (Origin origin)
{
    switch (origin)
    {
        case Origin::ownCode:          return "own code";
        case Origin::midiOutQueue:     return "MIDI out queue";
        case Origin::riverCollector:   return "river collector";
        case Origin::midiBufferGrowth: return "MIDI buffer grew (sysex)";
        case Origin::dryGrowth:        return "dry grew (longer block)";
        case Origin::paramLock:        return "paramLock (macro mapping)";
        case Origin::juceGraph:        return "JUCE graph";
        case Origin::juceHost:         return "JUCE plug-in host";
        case Origin::products:         return "products";
        case Origin::other:            return "other";
    }
    // With no default above, a compiler can warn when a new origin has no name yet.
    return "?";
}

bool isAccepted (Origin origin)
{
    // A new origin isn't accepted until it is added here.
    return origin == Origin::midiOutQueue || origin == Origin::riverCollector || origin == Origin::midiBufferGrowth
           || origin == Origin::dryGrowth || origin == Origin::paramLock;
}

RealtimeCounts& RealtimeCounts::operator+= (RealtimeCounts const& other)
{
    for (int i = 0; i < kOrigins; ++i)
    {
        heap[(size_t) i] += other.heap[(size_t) i];
        locks[(size_t) i] += other.locks[(size_t) i];
    }
    // Adds only texts not yet in the list and stops at kOwnStacks, so the sum of many runs stays
    // short.
    for (auto const& s : other.ownStacks)
        if (ownStacks.size() < kOwnStacks)
            ownStacks.addIfNotAlreadyThere (s);
    return *this;
}

bool RealtimeProbe::available()
{
    // When this is false nothing is ever counted, so totals of zero prove nothing; ask before
    // relying on them.
    return VARO_PROBE_HOOKS != 0;
}

RealtimeProbe::RealtimeProbe()
{
    refresh();
    reset();
}

RealtimeProbe::~RealtimeProbe()
{
    counting = false;
}

// Has to run again after a plug-in is loaded, or its calls aren't seen as products. It rewrites
// tables the hooks read, so no thread may be counting meanwhile.
void RealtimeProbe::refresh()
{
    // Read once: the symbols are relative to the load address and stay valid when the ranges are
    // gathered anew.
    if (symbols.empty())
        readProgramSymbols();

    programBase = 0;
    programRangeCount = 0;
    productRangeCount = 0;
    dl_iterate_phdr (noteModule, nullptr);

    // The first stack walk loads the unwinder: never on the counting thread.
    void* frames[4];
    backtrace (frames, 4);

    // Resolve the C library's entry points before anything is counted.
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock (&m);
    pthread_mutex_unlock (&m);
    if (pthread_mutex_trylock (&m) == 0)
        pthread_mutex_unlock (&m);

    // Modules may have moved: what the cache knows may no longer hold.
    for (auto& slot : cache)
        slot = {};
}

void RealtimeProbe::start()
{
    // Doesn't clear the totals, so several stretches add up until reset(). The same thread has to
    // call stop().
    counting = true;
}

void RealtimeProbe::stop()
{
    counting = false;
}

void RealtimeProbe::reset()
{
    for (int i = 0; i < kOrigins; ++i)
    {
        heapCounts[i].store (0);
        lockCounts[i].store (0);
    }
    // The old frames stay in memory, but none past this count are read.
    ownStackCount.store (0);
}

// Call it with counting stopped: the strings built here allocate, and the stacks are plain memory.
// Names in other modules are looked up only now, so a plug-in has to be still loaded for its
// frames to be named.
RealtimeCounts RealtimeProbe::counts() const
{
    RealtimeCounts result;
    for (int i = 0; i < kOrigins; ++i)
    {
        result.heap[(size_t) i] = heapCounts[i].load();
        result.locks[(size_t) i] = lockCounts[i].load();
    }
    for (int i = 0; i < ownStackCount.load(); ++i)
        result.ownStacks.add (describeStack (ownStacks[i]));
    return result;
}

} // namespace varo::moravel::test
