// The site list's look at one file: its bytes read where they lie, piece by
// piece through the listing's one buffer, mended where they are no UTF-8,
// scanned for the root's members and, where the site id is derived from
// them, hashed on the way.
#include "sites/SiteListScan.h"

#include "sites/SiteJson.h"

#include "engine/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstring>

namespace sylvenet {

namespace {

// How often a file that changes while it is read is read.
constexpr int Readings = 3;

EFileError ReadError(const std::string& path, const char* reason) {
    return EFileError(Format("Die Datei \"%s\" kann nicht gelesen werden: %s", path.c_str(), reason));
}

// IsValidUtf8 of the text, its runs of ASCII passed eight bytes at a step: a
// file the list reads whole is nearly all ASCII, so that this costs little
// beside reading it. A sequence never holds an ASCII byte, so each run of
// other bytes starts one and is checked on its own.
bool IsUtf8Text(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    // Most pieces are ASCII throughout: 64 bytes at a step until a byte above
    // 127.
    for (; end - p >= 64; p += 64) {
        const __m128i* at = reinterpret_cast<const __m128i*>(p);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                         _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
        if (_mm_movemask_epi8(any) != 0) break;
    }
#endif
    constexpr uint64_t highBits = 0x8080808080808080u;
    while (p != end) {
        for (uint64_t word; end - p >= 8; p += 8) {
            std::memcpy(&word, p, 8);
            if (word & highBits) break;
        }
        while (p != end && static_cast<unsigned char>(*p) < 0x80)
            ++p;
        const char* run = p;
        while (p != end && static_cast<unsigned char>(*p) >= 0x80)
            ++p;
        if (run != p && !IsValidUtf8(std::string_view(run, static_cast<size_t>(p - run)))) return false;
    }
    return true;
}

// The length of the UTF-8 sequence at in[i] by its shape (a lead byte and as
// many continuation bytes as it announces, as IsValidUtf8 asks for), 0 when
// the byte starts none within size.
size_t SequenceShape(const char* in, size_t size, size_t i) {
    const auto lead = static_cast<unsigned char>(in[i]);
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    if (length == 0 || size - i < length) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) return 0;
    return length;
}

// Writes the size bytes at in to out, each byte that starts no sequence of
// the proper shape as U+FFFD (three bytes), every other one as it is, and
// gives how many it wrote. Byte by byte from the start, so that out may lie
// up to 2 * size bytes before in within one buffer: what it writes never
// reaches a byte it has not read yet.
size_t MendUtf8(const char* in, size_t size, char* out) {
    size_t written = 0;
    for (size_t i = 0; i < size;) {
        const size_t length = SequenceShape(in, size, i);
        if (length == 0) {
            ++i;
            out[written++] = '\xEF';
            out[written++] = '\xBF';
            out[written++] = '\xBD';
        } else {
            for (size_t k = 0; k < length; ++k)
                out[written++] = in[i++];
        }
    }
    return written;
}

// The bytes of one file as the scan reads them: piece by piece from the
// file's start into the listing's buffer, the first piece a head of
// SiteHeadBytes, through SiteListOps's Read. The text handed to the scan
// ends before a sequence that a read cut off (the next read completes it; at
// the file's end it is dropped, as at a head's end), and bytes that start no
// sequence of the proper shape are handed on as U+FFFD. Once a hash is asked
// for, the bytes read so far are read again for it, and each byte read from
// then on goes into it as it lies in the file, before any mending: most
// files show a site id that stays, and reading again from the page cache
// costs far less than hashing every file just in case.
class TFileText final : public TScanText {
  public:
    TFileText(const std::string& fileName, int fd, std::vector<char>& buffer)
        : FFileName(fileName), FFd(fd), FBuf(buffer) {
        if (FBuf.size() < SiteListBufferBytes) FBuf.resize(SiteListBufferBytes);
    }

    // Every byte of the file goes into hash: those read so far at the next
    // move of the window (where the buffer may grow), the others as they
    // come.
    void Hash(TDerivedIdHash& hash) {
        if (FHash == &hash) return;
        FHash = &hash;
        FCatchUp = FRead != 0;
    }

    // Whether the hash holds all bytes of the file, and those are size. For
    // after the scan: the bytes read before the hash was asked for go into it
    // now where no move of the window came since.
    bool HashedWhole(uint64_t size) {
        if (FCatchUp) CatchUp();
        return FHash && !FHashShort && FEnded && FRead == size;
    }

    bool More(const char* from, const char*& begin, const char*& end) override {
        size_t keep = from ? static_cast<size_t>(from - FBuf.data()) : FEnd;
        for (;;) {
            // What the scan holds and a sequence not complete yet go to the
            // front.
            std::memmove(FBuf.data(), FBuf.data() + keep, FUsed - keep);
            FEnd -= keep;
            FUsed -= keep;
            keep = 0;
            if (FCatchUp) CatchUp();
            begin = FBuf.data();
            end = FBuf.data() + FEnd;
            if (FEnded) return false;
            if (FUsed == FBuf.size()) FBuf.resize(FBuf.size() * 2);
            const size_t room = FBuf.size() - FUsed;
            const ssize_t n = ReadAt(FRead, FRead == 0 ? std::min(room, SiteHeadBytes) : room);
            if (n == 0) {
                FEnded = true;
                FUsed = FEnd;
                begin = FBuf.data();
                end = FBuf.data() + FEnd;
                return false;
            }
            if (FHash) FHash->Feed(std::string_view(FBuf.data() + FUsed, static_cast<size_t>(n)));
            FUsed += static_cast<size_t>(n);
            FRead += static_cast<uint64_t>(n);
            const auto* fresh = reinterpret_cast<const unsigned char*>(FBuf.data() + FEnd);
            const size_t complete = FEnd + static_cast<size_t>(Utf8CompleteLength(fresh, FUsed - FEnd));
            if (complete == FEnd) continue; // only the start of a sequence so far
            if (IsUtf8Text(std::string_view(FBuf.data() + FEnd, complete - FEnd)))
                FEnd = complete;
            else
                FEnd = Mend(FEnd, complete);
            begin = FBuf.data();
            end = FBuf.data() + FEnd;
            return true;
        }
    }

  private:
    const std::string& FFileName;
    const int FFd;
    std::vector<char>& FBuf;
    size_t FEnd = 0;     // of the text handed to the scan
    size_t FUsed = 0;    // of the bytes read; those after FEnd wait to be completed
    uint64_t FRead = 0;  // bytes of the file read, the offset of the next read
    bool FEnded = false; // the file's end was read
    TDerivedIdHash* FHash = nullptr;
    bool FCatchUp = false;   // the bytes read before the hash was asked for are not in it yet
    bool FHashShort = false; // the file was cut while they were read again

    // The bytes read before the hash was asked for, read again into the
    // room after FUsed.
    void CatchUp() {
        FCatchUp = false;
        for (uint64_t done = 0; done < FRead;) {
            if (FBuf.size() - FUsed < SiteHeadBytes) FBuf.resize(FUsed + SiteHeadBytes);
            const ssize_t n =
                ReadAt(done, static_cast<size_t>(std::min<uint64_t>(FRead - done, FBuf.size() - FUsed)));
            if (n == 0) {
                FHashShort = true;
                return;
            }
            FHash->Feed(std::string_view(FBuf.data() + FUsed, static_cast<size_t>(n)));
            done += static_cast<uint64_t>(n);
        }
    }

    // Up to size bytes of the file from offset on, into the buffer after
    // FUsed.
    ssize_t ReadAt(uint64_t offset, size_t size) {
        for (;;) {
            const ssize_t n = SiteListOps().Read(FFd, FBuf.data() + FUsed, size, static_cast<off_t>(offset));
            if (n >= 0) return n;
            if (errno != EINTR) throw ReadError(FFileName, std::strerror(errno));
        }
    }

    // Mends the text from..to in place and gives its new end; the bytes
    // after to follow it. Mending may make the text up to three times
    // longer: the bytes go to the back of that room first and are written
    // forward from there.
    size_t Mend(size_t from, size_t to) {
        const size_t size = to - from, rest = FUsed - to;
        if (FBuf.size() < from + 3 * size + rest) FBuf.resize(from + 3 * size + rest);
        char* b = FBuf.data();
        std::memmove(b + from + 3 * size, b + to, rest);
        std::memmove(b + from + 2 * size, b + from, size);
        const size_t mended = MendUtf8(b + from + 2 * size, size, b + from);
        std::memmove(b + from + mended, b + from + 3 * size, rest);
        FUsed = from + mended + rest;
        return from + mended;
    }
};

struct TFileHandle {
    int Fd;
    ~TFileHandle() {
        if (Fd >= 0) ::close(Fd);
    }
};

// Whether a file looks the same after reading as before: a file cut or
// written meanwhile has another size or time.
bool Unchanged(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What the list makes of a file: whether it is listed, and with which name
// and id.
struct TListing {
    bool IsSite = false;
    std::string Name;
    std::string Id; // "" where it is derived from all the bytes, not read yet
    bool operator==(const TListing&) const = default;
};

// The listing by the first found members of root, the scan ended at damage
// or not.
TListing ListingOf(const TRootMembers& root, size_t found, bool damaged, const std::string& fileName) {
    TRootMembers part;
    for (auto it = root.Members.begin(); it != root.Members.end() && part.Members.size() < found; ++it)
        part.Members[it.key()] = it.value();
    const TSiteHeadline h = SiteHeadlineOf(part);
    TListing l;
    if (!h.IsSite) return l;
    l.IsSite = true;
    l.Name = h.Name;
    if (h.WrittenId && SiteIdStays(*h.WrittenId))
        l.Id = *h.WrittenId;
    else if (damaged)
        l.Id = DamagedSiteId(fileName);
    return l;
}

// Whether damage that a quick scan passed unseen would list the file
// otherwise: the scan would have ended there, with the members found so far.
bool DamageCouldMatter(const TRootMembers& root, const TListing& seen, const std::string& fileName) {
    for (size_t k = 0; k <= root.Members.size(); ++k)
        if (((root.UncheckedAfter >> k) & 1) != 0 && ListingOf(root, k, true, fileName) != seen) return true;
    return false;
}

// Reads the file on to its end with every check, for the id derived from
// all its bytes (text hashes them from the start, or from now on those read
// before first); damage found on the way spares the rest. The id stays ""
// when the bytes read were not size.
void DeriveId(TRootScan& scan, TFileText& text, TDerivedIdHash& hash, uint64_t size,
              const std::string& fileName, TListing& l) {
    text.Hash(hash);
    if (!scan.CheckRest())
        l.Id = DamagedSiteId(fileName);
    else if (text.HashedWhole(size))
        l.Id = hash.Id();
}

// The listing by a scan with every check, of the file read again from its
// start. hashAll: no site id that stays is to be expected, so that the bytes
// are hashed as they come.
TListing ExactListing(const std::string& fileName, int fd, uint64_t size, std::vector<char>& buffer,
                      bool hashAll) {
    TFileText text(fileName, fd, buffer);
    TDerivedIdHash hash = SiteIdHash(fileName, size);
    if (hashAll) text.Hash(hash);
    TRootScan scan(text, SiteHeadMembers);
    const TRootMembers& root = scan.Run();
    TListing l = ListingOf(root, root.Members.size(), root.Damaged, fileName);
    if (l.IsSite && l.Id.empty()) DeriveId(scan, text, hash, size, fileName, l);
    return l;
}

} // namespace

TSiteListOps& SiteListOps() {
    static TSiteListOps ops{
        nullptr,
        [](int fd, void* data, size_t size, off_t offset) { return ::pread(fd, data, size, offset); },
    };
    return ops;
}

bool ListedSite(const std::string& fileName, std::vector<char>& buffer, TSiteEntry& e) {
    for (int reading = 0; reading < Readings; ++reading) {
        // Without blocking, so that a FIFO or device of that name cannot
        // stall the listing.
        const TFileHandle file{::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
        if (file.Fd < 0) throw ReadError(fileName, std::strerror(errno));
        struct stat before {};
        if (::fstat(file.Fd, &before) != 0) throw ReadError(fileName, std::strerror(errno));
        if (!S_ISREG(before.st_mode)) throw ReadError(fileName, "keine gewöhnliche Datei");
        if (SiteListOps().Opened) SiteListOps().Opened(fileName);

        // A quick scan first: most files show what the list needs before
        // their long values, or after them so that damage in them would not
        // change it. Otherwise the file is read again with every check; one
        // whose id is derived and that nothing was passed unchecked in is
        // read on from where the quick scan stopped.
        const uint64_t size = static_cast<uint64_t>(before.st_size);
        TListing l;
        bool again = false, hashAll = false;
        {
            TFileText text(fileName, file.Fd, buffer);
            TRootScan quick(text, SiteHeadMembers, TRootScanChecks::Quick);
            const TRootMembers& seen = quick.Run();
            l = ListingOf(seen, seen.Members.size(), seen.Damaged, fileName);
            if (l.IsSite && l.Id.empty() && seen.UncheckedAfter == 0) {
                TDerivedIdHash hash = SiteIdHash(fileName, size);
                DeriveId(quick, text, hash, size, fileName, l);
            } else if (l.IsSite && (l.Id.empty() || DamageCouldMatter(seen, l, fileName))) {
                again = true;
                hashAll = l.Id.empty();
            }
        }
        if (again) l = ExactListing(fileName, file.Fd, size, buffer, hashAll);
        struct stat after {};
        if (::fstat(file.Fd, &after) != 0) throw ReadError(fileName, std::strerror(errno));
        if (!Unchanged(before, after) || (l.IsSite && l.Id.empty())) continue;
        if (!l.IsSite) return false;
        e.Id = std::move(l.Id);
        e.Name = std::move(l.Name);
        e.FileName = fileName;
        return true;
    }
    return false;
}

} // namespace sylvenet
