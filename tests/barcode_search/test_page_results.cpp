// Accepted texts and read counts as lists keyed by (text, slot), with the ":"-joined forms
// only at the boundary.
#include "PageResults.h"

#include "../support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

using pv::TPageResults;
using pv::TReadCounts;

// ResultText joins six slot fields with "\r\n" and ends each accepted text with ":". Here the four
// empty fields before slot 5 give the four leading breaks, and the empty slot 6 after it gives the
// trailing one.
TEST(PageResults, ResultTextOfOneCode39TextIsFourLineBreaksTheTextAndALineBreak) {
    TPageResults r;
    r.Accept(5, "ABC123");
    EXPECT_EQ(r.ResultText(), "\r\n\r\n\r\n\r\nABC123:\r\n");
    EXPECT_EQ(r.Count(), 1);
}

// Slots 3 and 6 each get two texts. In the result text the leading "^" goes, and so do slot 6's
// Codabar start and stop letters ("^A1234B" becomes "1234"). SlotText still shows the stored form.
// PlainTexts lists the shown forms in slot order.
TEST(PageResults, ResultTextDropsCodabarLettersAndDirectionMarks) {
    TPageResults r;
    r.Accept(3, "^X:1");
    r.Accept(3, "Y=2");
    r.Accept(6, "^A1234B");
    r.Accept(6, "C99C");
    EXPECT_EQ(r.ResultText(), "\r\n\r\nX:1:Y=2:\r\n\r\n\r\n1234:99:");
    EXPECT_EQ(r.SlotText(3), "^X:1:Y=2:") << "slot texts keep their marks";
    EXPECT_EQ(r.PlainTexts(), (std::vector<std::string>{"X:1", "Y=2", "1234", "99"}));
}

// Each text is one list entry, so "AB:CD" counts as one and is found only whole. Remove compares
// whole texts in every slot and returns how many entries it removed.
TEST(PageResults, TextsHoldingSeparatorsAreCountedAcceptedAndRemovedWhole) {
    TPageResults r;
    r.Accept(3, "AB:CD");
    r.Accept(3, "AB");
    r.Accept(3, "CD");
    r.Accept(6, "A1:2A");
    EXPECT_EQ(r.Count(), 4) << "a \":\" inside a text is not a separator";
    EXPECT_TRUE(r.Has(3, "AB:CD"));
    EXPECT_FALSE(r.Has(3, "B:C"));
    EXPECT_FALSE(r.Has(6, "AB")) << "slots are separate";

    EXPECT_EQ(r.Remove("AB"), 1);
    EXPECT_EQ(r.Texts(3), (pv::TSlotTexts{"AB:CD", "CD"}))
        << "only the equal text goes, not a part of another";
    EXPECT_EQ(r.Remove("B:C"), 0);
    r.Accept(4, "^CD");
    // The "^" mark is ignored by Remove, so "CD" takes the slot 3 entry and the "^CD" entry in
    // slot 4: two in all.
    EXPECT_EQ(r.Remove("CD"), 2) << "every slot, also where it was read right to left";
    EXPECT_EQ(r.Count(), 2);

    TPageResults copy;
    copy.Assign(r.All());
    EXPECT_EQ(copy.ResultText(), r.ResultText());
    r.Clear();
    EXPECT_EQ(r.Count(), 0);
    EXPECT_EQ(r.ResultText(), "\r\n\r\n\r\n\r\n\r\n");
}

// Field(slot, n, kind) picks the n-th text of a slot, counting from 1. Kind 6 answers "Y" only for
// texts stored with "^". An n of 0 or past the end, a slot outside 3..6, or a kind the slot does
// not give all return "".
TEST(PageResults, FieldForms) {
    TPageResults r;
    r.Accept(3, "^12345");
    r.Accept(3, "ABC");
    r.Accept(4, "998877");
    r.Accept(5, "^CODE39");
    r.Accept(6, "^A1234B");
    r.Accept(6, "C5678C");
    const struct {
        int slot, n, kind;
        const char* field;
    } cases[] = {
        {3, 1, 6, "Y"},
        {3, 2, 6, "N"},
        {3, 1, 1, "4"},
        {3, 2, 5, "ABC"},
        {3, 1, 5, "^12345"},
        {4, 1, 1, "7"},
        {4, 1, 6, "N"},
        {5, 1, 1, "CODE39"},
        {5, 1, 4, "*CODE39*"},
        {5, 1, 6, "Y"},
        {6, 1, 1, "1234"},
        {6, 1, 2, "A"},
        {6, 1, 3, "4"},
        {6, 1, 4, "^A1234B"},
        {6, 1, 6, "Y"},
        {6, 2, 1, "5678"},
        {6, 2, 2, "C"},
        // No such text, slot or kind.
        {3, 3, 1, ""},
        {3, 0, 1, ""},
        {5, 1, 2, ""},
        {6, 1, 5, ""},
        {2, 1, 6, ""},
        {7, 1, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.Field(c.slot, c.n, c.kind), c.field)
            << "slot " << c.slot << " n " << c.n << " kind " << c.kind;
}

// The count key is the pair (slot, text). The same text in slot 6, a shorter text and a longer
// text each start at 1. Clear brings every count back to 0.
TEST(ReadCounts, KeyedByTextAndSlot) {
    TReadCounts counts;
    EXPECT_EQ(counts.AddRead(3, "X=1"), 1);
    EXPECT_EQ(counts.AddRead(3, "X=1"), 2);
    EXPECT_EQ(counts.AddRead(6, "X=1"), 1) << "same text, other slot";
    EXPECT_EQ(counts.AddRead(3, "X"), 1) << "a prefix up to \"=\" is another text";
    EXPECT_EQ(counts.AddRead(3, "X=1-3"), 1) << "text and slot are not joined into one name";
    EXPECT_EQ(counts.Count(3, "X=1"), 2);
    EXPECT_EQ(counts.Count(4, "X=1"), 0);
    counts.Clear();
    EXPECT_EQ(counts.Count(3, "X=1"), 0);
    EXPECT_EQ(counts.AddRead(3, "X=1"), 1);
}

// A third argument of true records a scanned read and false a band read. The tally keeps both
// counts, and Count reports only the scanned one. The two-argument call records a scanned read, so
// the scanned count goes from 1 to 2.
TEST(ReadCounts, BandReadsAreCountedApartFromScannedReads) {
    TReadCounts counts;
    const pv::TReadTally first = counts.AddRead(4, "2468", true);
    EXPECT_EQ(first.Scanned, 1);
    EXPECT_EQ(first.Band, 0);
    const pv::TReadTally band = counts.AddRead(4, "2468", false);
    EXPECT_EQ(band.Scanned, 1);
    EXPECT_EQ(band.Band, 1);
    EXPECT_EQ(band.Total(), 2);
    EXPECT_EQ(counts.Count(4, "2468"), 1) << "the rows a text covers count scanned reads only";
    EXPECT_EQ(counts.AddRead(4, "2468"), 2);
}

// Filling the counts once before the scope, and clearing them, must leave storage that thirty
// later reads of the same three texts reuse without a single allocation.
TEST(ReadCounts, ReusedEntriesAllocateNothing) {
    TReadCounts counts;
    const std::string texts[] = {"A-LONG-TEXT-0001", "A-LONG-TEXT-0002", "A-LONG-TEXT-0003"};
    for (const auto& t : texts)
        counts.AddRead(3, t);
    counts.Clear();
    pvtest::AllocationScope scope;
    for (int search = 0; search < 3; ++search) {
        for (int read = 0; read < 10; ++read)
            for (const auto& t : texts)
                counts.AddRead(3, t);
        counts.Clear();
    }
    EXPECT_EQ(scope.Allocations(), 0u);
}

} // namespace
