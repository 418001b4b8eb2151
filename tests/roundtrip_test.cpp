// The sheet that --csv gives back, read again: every real export of tests/fixtures/cases.tsv that
// is read without a stop gives, from its own --csv output, the same sentences and the same
// messages on the same rows.

#include "harness.hpp"

namespace
{

// The messages that stop a run, after which the sheet written is only its first rows, and the
// one that no round trip keeps: the quote never closed takes the rest of the input into a cell.
const char *const NotReadBack[] = {"quale colonna ha i punti?", "nessuna colonna \"",
                                   "più di un punteggio e nessuna intestazione",
                                   "intestazione fuori posto", "virgolette non chiuse"};

// Each file with each set of options once: a case and its --csv twin make one round trip.
std::vector<Export> round_trips()
{
    std::vector<Export> trips;
    for (Export c : exports()) {
        const std::string messages = read_file(VALUTAZIONE_FIXTURES "/expected/" + c.name + ".err");
        if (std::any_of(std::begin(NotReadBack), std::end(NotReadBack),
                        [&](const char *stop) { return messages.find(stop) != std::string::npos; }))
            continue;
        c.options.erase(std::remove(c.options.begin(), c.options.end(), "--csv"), c.options.end());
        if (std::none_of(trips.begin(), trips.end(), [&](const Export &t) {
                return t.file == c.file && t.options == c.options;
            }))
            trips.push_back(c);
    }
    return trips;
}

using RoundTrip = testing::TestWithParam<Export>;

TEST_P(RoundTrip, ItsOwnSheetReadsBackTheSame)
{
    const Export &c = GetParam();
    std::vector<std::string> named{VALUTAZIONE_FIXTURES "/" + c.file};
    named.insert(named.end(), c.options.begin(), c.options.end());
    const Result sentences = run_class(named);
    named.push_back("--csv");
    const Result sheet = run_class(named);
    ASSERT_EQ(sheet.err, sentences.err) << c.name << ": --csv said otherwise";
    const Result again = run_class(c.options, sheet.out);
    EXPECT_EQ(again.out, sentences.out) << c.name << ", from the sheet:\n" << sheet.out;
    EXPECT_EQ(again.err, sentences.err) << c.name << ", from the sheet:\n" << sheet.out;
    EXPECT_EQ(again.exit_code, sentences.exit_code) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, testing::ValuesIn(round_trips()), name_of_export);

} // namespace
