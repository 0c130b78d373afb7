// Head firmware programming at the booted firmware against a fake bootstrap
// loader on the head port: programming mode, both loader boots, erase,
// S-record and binary downloads through raw console input, their refusals,
// read and loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "head/hif/hif.h"
#include "host/console.h"
#include "support/fake_loader.h"
#include "support/firmware.h"
#include "support/scripted_head.h"

namespace {

using fake_loader::Loader;

// Type waits for "*** Command", which matches both this line and the failure line.
const std::string kDone = "*** Command Complete\n";

// Only the prefix and the code, without the bracketed reason text, so find() matches whatever
// message follows.
std::string Failed(u16 code) {
    return "*** Command Failed: " + std::to_string(code);
}

// Beside this file, made absolute before the firmware enters its own
// working directory.
const std::filesystem::path kData =
    std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "data");

// Read in binary mode so that CR, LF and zero bytes reach the loader unchanged. A missing file
// fails the expectation with its name and yields an empty string.
std::string DataFile(const char* name) {
    std::ifstream in(kData / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test builds one of these, so the firmware is booted afresh per test. Time moves only
// through loader.Run and RunUntil, so the fake loader is served on every tick.
struct Programming {
    Loader loader;

    // The loader is attached to the port before the firmware boots. Two ticks then let start-up
    // settle before any head type change.
    explicit Programming(const char* type = "1") {
        fake_loader::PortNamed(loader);
        firmware_test::Boot();
        loader.Run(2);
        // Type "1" types nothing. Any other value, such as "3", types "set hmgr type 3".
        if (std::string(type) != "1") {
            Type(std::string("set hmgr type ") + type);
        }
        // Drops the start-up and type-change output, so the test's first Type sees only its own
        // command.
        firmware_test::ConsoleTake();
    }

    // Feeds console input as the input queue takes it, serving the loader.
    void Feed(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            // No more is injected than the input queue has room for. The loader tick after each
            // chunk lets the firmware drain the queue before the next chunk.
            const std::size_t n = std::min(bytes.size() - at, HOST_ConsoleInputRoom());
            HOST_ConsoleInject(bytes.data() + at, n);
            at += n;
            loader.Run(1);
        }
    }

    // Collects console output until `mark` appears or `ticks` run out. A timeout fails nothing
    // here; the caller's find() checks catch it.
    std::string Until(const std::string& mark, int ticks = 4000) {
        std::string shown;
        loader.RunUntil(
            [&] {
                shown += firmware_test::ConsoleTake();
                return shown.find(mark) != std::string::npos;
            },
            ticks);
        // Two more ticks pick up lines printed just after the mark, such as the Complete line that
        // follows "*** Command Success ***".
        loader.Run(2);
        return shown + firmware_test::ConsoleTake();
    }

    // Returns the raw output with the echo still in it, so callers search with find() rather than
    // comparing for equality.
    std::string Type(const std::string& line, int ticks = 4000) {
        HOST_ConsoleInject(line.data(), line.size());
        HOST_ConsoleInject("\r", 1);
        return Until("*** Command", ticks);
    }

    // Programming mode with a Calvex 1 loader running.
    void Booted() {
        // ASSERT here returns only from Booted; the calling test carries on.
        ASSERT_NE(std::string::npos, Type("head program").find(kDone));
        // Set before "head boot" with the same 6976 bytes that Calvex1BootPrintsTheLoaderVersion
        // checks against boot.size().
        loader.ExpectBoot(6976, true);
        ASSERT_NE(std::string::npos, Type("head boot").find(kDone));
    }

    // "fload ..." with `file` sent once the receiver asks for it.
    std::string Fload(const std::string& command, const std::string& file) {
        HOST_ConsoleInject(command.data(), command.size());
        HOST_ConsoleInject("\r", 1);
        // "transfer now" ends both the ASCII and the binary prompt, so one mark serves both kinds
        // of fload.
        std::string shown = Until("transfer now");
        Feed(file);
        // Downloads get 8000 ticks, twice the default.
        return shown + Until("*** Command", 8000);
    }
};

// Checks that each command fails with its own code depending on the mode and loader state.
TEST(HeadProgramming, ModeAndLoaderStateRefuseCommandsOutOfPlace) {
    Programming p;
    // Before "head program", commands that need programming mode fail with 37252.
    EXPECT_NE(std::string::npos, p.Type("head erase code").find(Failed(37252)));
    EXPECT_NE(std::string::npos, p.Type("head boot").find(Failed(37252)));
    const std::string entered = p.Type("head program");
    EXPECT_NE(std::string::npos, entered.find("*** Command Success ***\n" + kDone));
    EXPECT_NE(std::string::npos,
              entered.find("Datalink: exposure head coming online (programming mode)\n"));
    // A second "head program" while already in the mode fails with 37254.
    EXPECT_NE(std::string::npos, p.Type("head program").find(Failed(37254)));
    for (const char* command : {"head erase code", "head read 0 2", "head test"}) {
        SCOPED_TRACE(command);
        // In programming mode but before a loader boot, commands that need the loader fail with
        // 37261.
        EXPECT_NE(std::string::npos, p.Type(command).find(Failed(37261)));
    }
    const std::string boot_rate = p.Type("head boot 4800");
    EXPECT_NE(std::string::npos, boot_rate.find("Specified baud rate is not supported!\n"));
    EXPECT_NE(std::string::npos, boot_rate.find(Failed(37200)));
    // The refused 4800 boot uploaded nothing.
    EXPECT_TRUE(p.loader.boot.empty());
    std::string ended = p.Type("head end");
    EXPECT_NE(std::string::npos, ended.find("*** State message: EH Boot command (2) Complete"));
    // The simulation-mode line can arrive after the command's completion, so the test keeps
    // waiting for it if Type returned first.
    if (ended.find("(simulation mode)") == std::string::npos) {
        ended += p.Until("(simulation mode)");
    }
    EXPECT_NE(std::string::npos, ended.find("(simulation mode)"));
}

// The boot pulses the head's reset line (held low since programming mode
// began) and the head leaves reset before the first byte of its loader.
TEST(HeadProgramming, Calvex1BootPrintsTheLoaderVersion) {
    Programming p;
    p.Type("head program");
    EXPECT_FALSE(scripted_head::HeadResetLine());
    // Cleared after "head program", so only the resets seen during the boot are recorded.
    p.loader.resets.clear();
    p.loader.ExpectBoot(6976, true);
    const std::string shown = p.Type("head boot");
    EXPECT_EQ(6976u, p.loader.boot.size());
    // One entry of 0: a single reset, recorded before any byte of the loader had arrived.
    EXPECT_EQ(std::vector<std::size_t>{0}, p.loader.resets);
    EXPECT_TRUE(scripted_head::HeadResetLine());
    EXPECT_NE(std::string::npos, shown.find("Sending bootstrap loader (head type 1)...\n"));
    EXPECT_NE(std::string::npos, shown.find("Completed  5%\n"));
    EXPECT_NE(std::string::npos, shown.find("Completed 100%\n"));
    EXPECT_NE(std::string::npos,
              shown.find("\tPHC loader software build date: 04/21/15\n\t                       "
                         "Version:  1.05\n\t                  Flash Memory: AMD AM29F010\n"));
    EXPECT_NE(std::string::npos, shown.find("*** State message: EH Boot command (3) Complete\n"));
    EXPECT_NE(std::string::npos, shown.find("*** Command Success ***\n" + kDone));
}

TEST(HeadProgramming, Calvex1BootWithAWrongVersionFails) {
    Programming p;
    p.Type("head program");
    // Changes one byte of the version the fake loader reports. The boot then fails with 37267, and
    // the loader stays unusable, so erase still fails with 37261.
    p.loader.version[9] = 7;
    p.loader.ExpectBoot(6976, true);
    EXPECT_NE(std::string::npos, p.Type("head boot").find(Failed(37267)));
    EXPECT_NE(std::string::npos, p.Type("head erase code").find(Failed(37261)));
}

// A boot rate argument paired with the expected second byte of the four-byte configuration the
// loader receives.
struct RateCase {
    const char* rate;
    u8 config;
};

TEST(HeadProgramming, AdxBootSendsTheConfigurationOfItsRate) {
    // Without a rate the boot takes 115200 until a rate is given.
    const RateCase cases[] = {{"", 0x20},      {"9600", 0xDC},  {"14400", 0xE4},
                              {"19200", 0xB8}, {"38400", 0x70}, {"57600", 0x90}};
    Programming p("3");
    p.Type("head program");
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        // Re-armed for each rate, since every case boots the loader again.
        p.loader.ExpectBoot(66940, false);
        p.loader.resets.clear();
        // 40000 ticks, because the 66940-byte upload needs far more time than the 4000-tick
        // default.
        const std::string shown = p.Type(std::string("head boot ") + c.rate, 40000);
        ASSERT_EQ(66940u, p.loader.boot.size());
        EXPECT_EQ(std::vector<std::size_t>{0}, p.loader.resets); // one reset, before the upload
        EXPECT_EQ(0x10, static_cast<u8>(p.loader.boot[0]));
        EXPECT_EQ(0x55, static_cast<u8>(p.loader.boot[1]));
        // Built from single chars because the configuration contains zero bytes, which would end a
        // string literal early.
        EXPECT_EQ(std::string({'\0', static_cast<char>(c.config), '\0', '\0'}), p.loader.config);
        EXPECT_NE(std::string::npos, shown.find(kDone));
        // True when the 9600 line is not the last "Set Thermal" line, meaning the connection was
        // set again afterwards. With rate 9600 it stays the last line, so the result is false.
        const bool switched =
            shown.find("Set Thermal Head connection to 9600 baud\n") != shown.rfind("Set Thermal");
        EXPECT_EQ(std::string(c.rate) != "9600", switched);
    }
}

} // namespace

namespace {

// The bundle erase selects bank 3. The code download then adds the banks 0 and 0 and one more
// erase, giving two erases in all.
TEST(HeadProgramming, EraseAndSrecordDownloadReachTheLoaderByteForByte) {
    Programming p;
    p.Booted();
    const std::string erased = p.Type("head erase bundle");
    EXPECT_NE(std::string::npos, erased.find("\tBank Selected: 3\n"));
    EXPECT_NE(std::string::npos,
              erased.find("\tErase command returned: address = 00010000, data = FF\n"));
    EXPECT_NE(std::string::npos, erased.find(kDone));
    const std::string shown = p.Fload("fload head code", DataFile("head_code.s19"));
    // The written flash must match the reference image byte for byte.
    EXPECT_EQ(DataFile("head_code.img"), p.loader.flash) << shown;
    EXPECT_EQ((std::vector<u8>{3, 0, 0}), p.loader.banks);
    EXPECT_EQ(2u, p.loader.erases);
    EXPECT_NE(std::string::npos, shown.find("\tFile format     = Motorola S-Record\n"
                                            "\tPace character  = `~' (ASCII value 126)\n"
                                            "\tBegin ASCII transfer now ...\n"));
    // The pace characters printed as the download proceeds.
    EXPECT_NE(std::string::npos, shown.find("~~~~~~~~~")) << shown;
    EXPECT_NE(std::string::npos, shown.find("\n\tTransfer successful\n"));
    EXPECT_NE(std::string::npos, shown.find("*** Command 4205 Success ***\n"));
    EXPECT_NE(std::string::npos, shown.find(kDone));
}

// `calvex` selects both the 6976-byte or 66940-byte loader upload and whether the file counts
// bytes or 16-bit words.
struct BinaryCase {
    const char* type;
    const char* file;
    bool calvex;
};

// Calvex 1 files count bytes, Adx and Calvex 2 files 16-bit words; a data
// byte 0x10 travels the pipe twice and reaches the loader once.
void BinaryDownload(const BinaryCase& c) {
    Programming p(c.type);
    ASSERT_NE(std::string::npos, p.Type("head program").find(kDone));
    p.loader.ExpectBoot(c.calvex ? 6976 : 66940, c.calvex);
    // Tells the fake loader whether the file's count is in bytes (1) or 16-bit words (2).
    p.loader.binary_unit = c.calvex ? 1 : 2;
    ASSERT_NE(std::string::npos, p.Type("head boot 9600", 40000).find(kDone));
    const std::string file = DataFile(c.file);
    const std::string shown = p.Fload("fload binary head bundle", file);
    // The received binary must equal the file exactly, so any doubled 0x10 must have been reduced
    // to one byte.
    EXPECT_EQ(file, p.loader.binary);
    EXPECT_EQ((std::vector<u8>{3, 3}), p.loader.banks);
    EXPECT_NE(std::string::npos, shown.find("\tFile format     = Binary\n"
                                            "\tPace character  = `~' (ASCII value 126)\n"
                                            "\tBegin binary transfer now ...\n"));
    EXPECT_NE(std::string::npos, shown.find("\n\tTransfer successful\n"));
    EXPECT_NE(std::string::npos, shown.find(kDone));
}

TEST(HeadProgramming, Calvex1BinaryDownloadCountsBytes) {
    BinaryDownload({"1", "head_code.bin", true});
}

TEST(HeadProgramming, AdxBinaryDownloadCountsWords) {
    BinaryDownload({"3", "head_words.bin", false});
}

TEST(HeadProgramming, ReadAndLoopbackPrintTheirResults) {
    Programming p;
    p.Booted();
    const std::string read = p.Type("head read 0 10");
    // The flash words come from the datalink task, the rest from the console's.
    for (const char* line : {"Head Read Command: 0, 10\n",
                             "00000: A000 A001 A002 A003 A004 A005 A006 A007\n00008: A008 A009\n",
                             "*** Command Success ***\n*** Command Complete\n"}) {
        EXPECT_NE(std::string::npos, read.find(line)) << read;
    }
    const std::string test = p.Type("head test", 40000);
    // The fake loader counted 254 loopback exchanges.
    EXPECT_EQ(254u, p.loader.loopbacks);
    EXPECT_NE(std::string::npos, test.find("Thermal Head Controller loopback test: passed\n"))
        << test;
    // Makes the fake loader answer reads with a failing status, which the console reports as
    // 37271.
    p.loader.read_status = 1;
    EXPECT_NE(std::string::npos, p.Type("head read 0 1").find(Failed(37271)));
}

// Files the receiver refuses: the console command fails with the code and
// the loader keeps nothing of the refused file (the section is erased again).
struct Refusal {
    const char* name;
    const char* command;
    std::string file;
    u16 code;
};

// Appends CR LF; the "no CR" case below uses bare LF and must be refused.
std::string Rec(const std::string& body) {
    return body + "\r\n";
}

TEST(HeadProgramming, BadFilesAreRefusedAndNothingStaysCommitted) {
    // 0x13 bytes follow the count: a 2-byte address, 16 data bytes and the checksum. good1 starts
    // at 1000, good2 at 1010 continues it, and the gap case jumps to 1030.
    const std::string good1 = Rec("S1131000000102030405060708090A0B0C0D0E0F64");
    const std::string good2 = Rec("S1131010101112131415161718191A1B1C1D1E1F54");
    const std::string end = Rec("S9031000EC");
    const Refusal cases[] = {
        {"bad checksum", "fload head code",
         good1 + Rec("S1131010101112131415161718191A1B1C1D1E1F55") + end, 37259},
        {"lower-case hex", "fload head code",
         Rec("S1131000000102030405060708090a0b0c0d0e0f64") + end, 37258},
        {"S5 record", "fload head code", good1 + Rec("S5030001FB") + end, 37258},
        {"gap", "fload head code", good1 + Rec("S1131030101112131415161718191A1B1C1D1E1F34") + end,
         37258},
        {"out of order", "fload head code", good2 + good1 + end, 37258},
        {"overlap", "fload head code", good1 + good1 + end, 37258},
        {"no CR", "fload head code", "S1131000000102030405060708090A0B0C0D0E0F64\nS9031000EC\n",
         37258},
        {"over-long line", "fload head code",
         Rec("S1131000000102030405060708090A0B0C0D0E0F6400") + end, 37258},
        {"sender stops", "fload head code", good1, 37270},
        {"binary bad sum", "fload binary head code",
         std::string("\0\0\0\x03\x01\x02\x10\x00\x07", 9), 37259},
        {"binary short", "fload binary head code", std::string("\0\0\0\x09\x01\x02", 6), 37270},
    };
    // One boot serves every case, so each refusal must leave the firmware ready to take the next
    // file.
    Programming p;
    p.Booted();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Snapshot before the download, so the checks below look only at what this case changed.
        const u32 erases = p.loader.erases;
        const std::size_t written = p.loader.flash.size();
        const std::string shown = p.Fload(c.command, c.file);
        EXPECT_NE(std::string::npos, shown.find(Failed(c.code))) << shown;
        if (std::string(c.command) == "fload head code") {
            // Erased before and, after the refusal, again: nothing stays.
            EXPECT_EQ(erases + 2, p.loader.erases);
            // Anything the loader kept from the refused file arrived in whole 16-byte records.
            EXPECT_EQ(0u, (p.loader.flash.size() - written) % 16);
            EXPECT_NE(std::string::npos,
                      shown.find("Head flash section 0 erased: not programmed\n"));
        }
        // After this binary refusal, a good S-record download must still complete and reproduce
        // the image from an emptied flash.
        if (std::string(c.name) == "binary bad sum") {
            // The firmware keeps working: a good file goes through.
            p.loader.flash.clear();
            EXPECT_NE(std::string::npos,
                      p.Fload("fload head code", DataFile("head_code.s19")).find(kDone));
            EXPECT_EQ(DataFile("head_code.img"), p.loader.flash);
        }
    }
}

} // namespace
