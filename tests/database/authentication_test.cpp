/*
 * Checks InstrumentDbAuthenticator and Database::AttachVerified on a signed set of files made in
 * each test's DB folder. Initialize takes a root public key text and two folders, and must succeed
 * before VerifyDb accepts anything. VerifyDb accepts a database only while the database file, its
 * '.sig' file, certificate.dat and certificate.sig all match. AttachVerified attaches the bytes
 * that were verified and records their SHA-256 digest. It raises an XException for a malformed
 * name, a file that fails verification or a damaged database.
 */
#include <crypto++/rsa.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Core/xCore/xCore.Shared/Database/AuthenticationUtils.h"
#include "Core/xCore/xCore.Shared/Database/InstrumentDbAuthenticator.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "DatabaseTestBase.h"

namespace {

using DbFixtures::DatabaseKeys;
using DbFixtures::RootKeys;

// Adds a signed database named inst, with its signature and certificate files, to the base folder.
class AuthenticationTest : public DatabaseTestBase {
protected:
    void SetUp() override
    {
        DatabaseTestBase::SetUp();
        DbFixtures::MakeSignedSet(folder, "inst");
    }

    // Builds a fresh authenticator on each call so that no earlier Initialize carries over;
    // returns true only when both Initialize and VerifyDb succeed.
    bool Verifies(const std::string& name = "inst")
    {
        InstrumentDbAuthenticator authenticator(RootKeys().publicKeyText);
        return authenticator.Initialize(folder, folder) && authenticator.VerifyDb(name);
    }
};

TEST_F(AuthenticationTest, ValidChainVerifies)
{
    InstrumentDbAuthenticator authenticator(RootKeys().publicKeyText);
    EXPECT_FALSE(authenticator.VerifyDb("inst"));  // not ready yet
    ASSERT_TRUE(authenticator.Initialize(folder, folder));
    EXPECT_TRUE(authenticator.VerifyDb("inst"));
    // A name with no signed file is refused, and so is a name with a path part, even though
    // '../DB/inst' leads to the same file.
    EXPECT_FALSE(authenticator.VerifyDb("other"));
    EXPECT_FALSE(authenticator.VerifyDb("../DB/inst"));
}

TEST_F(AuthenticationTest, AnyFlippedByteFails)
{
    for (const char* file : {"inst.db", "inst.db.sig", "certificate.dat", "certificate.sig"}) {
        // Each file is changed at its start, at offset 100 and at -1, then restored before the
        // next flip, so every failure comes from a single changed byte.
        for (long offset : {0L, 100L, -1L}) {
            SCOPED_TRACE(::testing::Message() << file << " at " << offset);
            std::string path = folder + "/" + file;
            std::string original = DbFixtures::ReadBytes(path);
            DbFixtures::FlipByte(path, offset);
            EXPECT_FALSE(Verifies());
            DbFixtures::WriteBytes(path, original);
        }
    }
    // With all bytes restored the set verifies again, which shows the flips caused the failures.
    EXPECT_TRUE(Verifies());
}

TEST_F(AuthenticationTest, SmallOrMissingFilesFail)
{
    DbFixtures::WriteBytes(Path("tiny"), std::string(16, 'x'));
    // The 16-byte file is signed correctly, so its refusal comes from its size alone.
    DbFixtures::SignFile(DatabaseKeys(), Path("tiny"), Path("tiny") + ".sig");
    EXPECT_FALSE(Verifies("tiny"));

    // Only the database file's whole name with ".sig" is looked at.
    std::filesystem::rename(Path("inst") + ".sig", folder + "/inst.sig");
    // After the rename no inst.db.sig exists, so verification fails.
    EXPECT_FALSE(Verifies());
}

TEST_F(AuthenticationTest, CertificateMustCarryAReadableKey)
{
    InstrumentDbAuthenticator authenticator(RootKeys().publicKeyText);
    struct Case {
        const char* name;
        std::string certificate;
        bool initializes;
    };
    std::string key = DatabaseKeys().publicKeyText;
    // The same authenticator is reused. Each case rewrites the certificate and signs it again with
    // the root key, so only its content decides whether Initialize accepts it. Hex that is no
    // usable key may initialize, but it never verifies.
    for (const Case& c : {
             Case{"digit one as version", "1," + std::to_string(key.size()) + "," + key + ",", false},
             Case{"payload too long for a certificate", DbFixtures::CertificateRecord(RootKeys().publicKeyText),
                  false},
             Case{"hex that is no key", DbFixtures::CertificateRecord(std::string(60, 'C')), true},
             Case{"no hex digit at all", DbFixtures::CertificateRecord(std::string(60, 'Z')), true},
             Case{"record too short to be signed data", DbFixtures::CertificateRecord("C0FFEE"), false},
         }) {
        SCOPED_TRACE(c.name);
        DbFixtures::WriteBytes(folder + "/certificate.dat", c.certificate);
        DbFixtures::SignFile(RootKeys(), folder + "/certificate.dat", folder + "/certificate.sig");
        EXPECT_EQ(authenticator.Initialize(folder, folder), c.initializes);
        // A malformed key text is a refusal, never an exception.
        bool verified = true;
        EXPECT_NO_THROW(verified = authenticator.VerifyDb("inst"));
        EXPECT_FALSE(verified);
    }
}

TEST_F(AuthenticationTest, FailedInitializeAfterSuccessRefusesEverything)
{
    InstrumentDbAuthenticator authenticator(RootKeys().publicKeyText);
    ASSERT_TRUE(authenticator.Initialize(folder, folder));
    // A failed second Initialize also drops the earlier success, so VerifyDb stops accepting.
    EXPECT_FALSE(authenticator.Initialize(temp.file("nowhere"), folder));
    EXPECT_FALSE(authenticator.VerifyDb("inst"));
}

TEST_F(AuthenticationTest, BuiltInRootKeyIsNotTheTestKey)
{
    InstrumentDbAuthenticator builtIn;
    // The default-built authenticator uses its own root key, which did not sign this test's
    // certificate.
    EXPECT_FALSE(builtIn.Initialize(folder, folder));
}

TEST_F(AuthenticationTest, KeyTextIsReadInAnyCaseAndWithSeparators)
{
    std::string text = DatabaseKeys().publicKeyText;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string spaced;
    for (size_t i = 0; i < text.size(); i += 2)
        spaced += text.substr(i, 2) + (i % 32 == 30 ? "\n" : ":");

    for (const std::string& variant : {text, lower, spaced}) {
        CryptoPP::RSAFunction key;
        AuthenticationUtils::KeyFromString(variant, key);
        std::string written;
        AuthenticationUtils::KeyToString(key, written);
        // Whatever form was read, KeyToString writes the key back in the form of the original
        // text.
        EXPECT_EQ(written, text);
    }
    // A key file is read as one word: colons, no blanks.
    std::replace(spaced.begin(), spaced.end(), '\n', ':');
    DbFixtures::WriteBytes(folder + "/db.key", spaced);
    // The key file in colon form verifies inst's signature; a missing key file gives false instead
    // of an exception.
    EXPECT_TRUE(AuthenticationUtils::VerifyFileSignatureFromKeyFile(Path("inst"), Path("inst") + ".sig",
                                                                    folder + "/db.key"));
    EXPECT_FALSE(AuthenticationUtils::VerifyFileSignatureFromKeyFile(Path("inst"), Path("inst") + ".sig",
                                                                     folder + "/absent.key"));
}

TEST_F(AuthenticationTest, AttachVerifiedUsesTheVerifiedBytes)
{
    InstrumentDbAuthenticator authenticator(RootKeys().publicKeyText);
    ASSERT_TRUE(authenticator.Initialize(folder, folder));
    std::string signedBytes = DbFixtures::ReadBytes(Path("inst"));
    // The namespace is attached from the bytes the authenticator verified.
    db->AttachVerified("inst", authenticator);
    ASSERT_TRUE(db->IsNamespaceAttached("inst"));

    // Swapping the file afterwards changes nothing that is read.
    std::filesystem::remove(Path("inst"));
    DbFixtures::ExecSql(Path("inst"), "CREATE TABLE GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                                      "INSERT INTO GeneralParametersTable VALUES('3D_enable', 'swapped');");
    GeneralParametersTable general("inst", "");  // attached already: no attach by name
    // The value comes from the signed bytes, not from the swapped file's 'swapped'.
    EXPECT_EQ(general.GetValueAsString("3D_enable"), "1");

    // Writes stay in memory: the signed file would never verify again.
    db->ExecuteNonQuery("UPDATE inst.GeneralParametersTable SET ParamValue = '0'");
    db->Detach("inst");
    // Writing the signed bytes back over the swapped file makes the set verify again.
    DbFixtures::WriteBytes(Path("inst"), signedBytes);
    EXPECT_TRUE(Verifies());
}

TEST_F(AuthenticationTest, AttachVerifiedRecordsTheDigestOfTheVerifiedBytes)
{
    // FIPS 180-2 example: SHA-256 of "abc".
    std::string abc = AuthenticationUtils::Sha256("abc");
    // Sha256 returns raw bytes; each byte is turned into two lowercase hex digits, high half
    // first.
    std::string hex;
    for (unsigned char c : abc) {
        const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    InstrumentDbAuthenticator authenticator(RootKeys().publicKeyText);
    ASSERT_TRUE(authenticator.Initialize(folder, folder));
    // No digest is known before the attach.
    EXPECT_EQ(db->GetVerifiedDigest("inst"), "");
    db->AttachVerified("inst", authenticator);
    // The recorded digest is the SHA-256 of the file's bytes as they were verified.
    EXPECT_EQ(db->GetVerifiedDigest("inst"), AuthenticationUtils::Sha256(DbFixtures::ReadBytes(Path("inst"))));

    // A namespace attached by name has none, and detaching forgets it.
    DbFixtures::MakeInstrumentDb(folder, "plain");
    db->AllowUnsignedNamespace("plain");
    db->Attach("plain");
    EXPECT_EQ(db->GetVerifiedDigest("plain"), "");
    db->Detach("inst");
    EXPECT_EQ(db->GetVerifiedDigest("inst"), "");
}

TEST_F(AuthenticationTest, AttachVerifiedRefusesWhatDoesNotVerify)
{
    InstrumentDbAuthenticator authenticator(RootKeys().publicKeyText);
    ASSERT_TRUE(authenticator.Initialize(folder, folder));
    // One changed byte makes verification fail, so the attach is refused with its code and nothing
    // is attached.
    DbFixtures::FlipByte(Path("inst"), -1);
    XException e = CatchX([&] { db->AttachVerified("inst", authenticator); });
    EXPECT_EQ(e.Code(), 0x30011);
    EXPECT_FALSE(db->IsNamespaceAttached("inst"));
    // A name holding SQL text is refused with a different code.
    EXPECT_EQ(CatchX([&] { db->AttachVerified("x; DROP TABLE t", authenticator); }).Code(), 0x3000C);
}

TEST_F(AuthenticationTest, DamagedSignedDatabaseIsRefusedNotRepaired)
{
    DbFixtures::ExecSql(Path("inst"), "CREATE TABLE Modules(AppID TEXT, Class TEXT);"
                                      "CREATE INDEX ModulesByClass ON Modules(Class);"
                                      "INSERT INTO Modules VALUES('a', 'x'), ('b', 'y'), ('c', 'z');");
    // The index is corrupted before signing, so the signature is valid and only the integrity
    // check can find the damage.
    DbFixtures::CorruptIndex(Path("inst"), "ModulesByClass", "Modules", "AppID");
    ASSERT_NE(DbFixtures::IntegrityCheck(Path("inst")), "ok");
    DbFixtures::MakeSignedSet(folder, "inst");
    std::string signedBytes = DbFixtures::ReadBytes(Path("inst"));

    InstrumentDbAuthenticator authenticator(RootKeys().publicKeyText);
    ASSERT_TRUE(authenticator.Initialize(folder, folder));
    // The attach is refused with its own code, and the file on disk stays byte for byte as it was
    // signed.
    EXPECT_EQ(CatchX([&] { db->AttachVerified("inst", authenticator); }).Code(), 0x30004);
    EXPECT_FALSE(db->IsNamespaceAttached("inst"));
    EXPECT_EQ(DbFixtures::ReadBytes(Path("inst")), signedBytes);
}

}  // namespace
