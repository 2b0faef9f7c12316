/*
 * Checks how a status becomes an exception or a text: positive statuses pass, while zero and
 * negative ones throw a corra_exception whose message joins the operation, the line and the
 * status's description. The tables state each expected text in full, so a change of wording in
 * StatusText or of layout in CheckStatus shows here.
 */
#include "CheckStatus.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(CheckStatus, ReturnsForEveryPositiveStatus)
{
    for (kStatus status : { 1, 2, 1000, 0x7fffffff })
        EXPECT_NO_THROW(CheckStatus(status, "Test::Op", 1)) << status;
}

TEST(CheckStatus, ThrowsForZeroAndNegative)
{
    for (kStatus status : { 0, -1, kERROR_MEMORY, kERROR_NOT_FOUND })
        EXPECT_THROW(CheckStatus(status, "Test::Op", 1), corra_exception) << status;
}

struct MessageCase {
    kStatus status;
    const char* where;
    unsigned line;
    const char* what;
};

TEST(CheckStatus, MessageNamesOperationLineAndDescription)
{
    // kERROR_NOT_FOUND and -5 share the text for unrecognized codes, yet the exception still
    // carries the original number, which the Status check below confirms.
    const MessageCase cases[] = {
        { kERROR_MEMORY, "CClientEngine::Init", 126, "Exception: CClientEngine::Init:126(Out of memory)" },
        { kERROR, "CServer::ReadFile", 7, "Exception: CServer::ReadFile:7(Error encountered)" },
        { kERROR_TIMEOUT, "CServer::Exchange", 300, "Exception: CServer::Exchange:300(Action timed out)" },
        { kERROR_STATE, "A::B", 1, "Exception: A::B:1(Invalid command for current system state)" },
        { kERROR_NOT_FOUND, "A::B", 2, "Exception: A::B:2(Error not recognized)" },
        { -5, "A::B", 3, "Exception: A::B:3(Error not recognized)" },
    };
    for (const auto& c : cases) {
        try {
            CheckStatus(c.status, c.where, c.line);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << "no exception for " << c.status;
        } catch (const corra_exception& e) {
            EXPECT_STREQ(e.what(), c.what);
            EXPECT_EQ(e.Status(), c.status);
        }
    }
}

TEST(CheckStatus, LongOperationNameIsCutToTheBuffer)
{
    const std::string where(1000, 'x');
    try {
        CheckStatus(kERROR, where.c_str(), 1);
        FAIL();
    } catch (const corra_exception& e) {
        // Of the 511 characters kept, "Exception: " takes 11, so 500 of the 1000 letters remain
        // and the line number is cut off.
        EXPECT_EQ(e.Text().size(), 511u);
    }
}

TEST(StatusText, DescribesEveryCode)
{
    // Plain numbers instead of the kERROR names, so the values behind the names are pinned as
    // well.
    const std::pair<kStatus, const char*> table[] = {
        { 1, "The operation completed successfully" },
        { 0, "Error encountered" },
        { -1000, "Handle is invalid" },
        { -999, "Parameter is invalid" },
        { -998, "Parameter/action is read only" },
        { -997, "Parameter/action is write only" },
        { -996, "Invalid kType" },
        { -995, "Out of memory" },
        { -994, "System is busy" },
        { -993, "Action timed out" },
        { -992, "Error encountered in operating system" },
        { -991, "Not implemented" },
        { -990, "Error in driver" },
        { -989, "Error in stream" },
        { -988, "Error in version" },
        { -987, "Invalid system generation(era)" },
        { -986, "Invalid command for current system state" },
        { -985, "Error not recognized" },
        { -984, "Error not recognized" },
        { 2, "Error not recognized" },
    };
    for (const auto& [status, text] : table)
        EXPECT_STREQ(StatusText(status), text) << status;
}

TEST(CorraException, EmptyTextReportsOnlyTheDescription)
{
    corra_exception e("", kERROR_MEMORY);
    // With no text in front of it, the description loses its parentheses in what(), while Message
    // keeps them.
    EXPECT_STREQ(e.what(), "Out of memory");
    EXPECT_EQ(e.Message(), "(Out of memory)");
}

TEST(CorraException, CopyKeepsStatusTextAndMessage)
{
    corra_exception original("Exception: X::Y:1", kERROR_BUSY);
    corra_exception copy(original);
    EXPECT_EQ(copy.Status(), kERROR_BUSY);
    EXPECT_EQ(copy.Text(), original.Text());
    EXPECT_STREQ(copy.what(), "Exception: X::Y:1(System is busy)");
    // Both arguments are char pointers, so EXPECT_NE compares addresses and not the characters.
    EXPECT_NE(copy.what(), original.what()) << "the copy owns its own text";
}

} // namespace
