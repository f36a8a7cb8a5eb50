/*
 * Builds endpoint display names in the endpoint's fixed name buffer by trying formats from longest
 * to shortest. Each step drops a word, and a format that overflows is replaced by the next; the
 * last format is written even when it is truncated.
 */
#include "EndpointNames.h"

namespace {

constexpr size_t kNameBytes = sizeof(WaveEndpoint::name);

// Only STATUS_BUFFER_OVERFLOW means too long, so any other failure also ends the fallback chain at
// that format.
bool Fits(NTSTATUS status)
{
    return status != STATUS_BUFFER_OVERFLOW;
}

PCWSTR OrEmpty(PCWSTR text)
{
    // A null product or endpoint name prints as an empty string, so the format still yields a
    // name.
    return text != nullptr ? text : u"";
}

}  // namespace

void NameDescribedEndpoint(WaveEndpoint* endpoint, PCWSTR product, PCWSTR endpointName)
{
    product = OrEmpty(product);
    endpointName = OrEmpty(endpointName);
    if (Fits(RtlStringCbPrintfW(endpoint->name, kNameBytes, u"%s %s %s", kMakerWord, product,
                                endpointName))) {
        return;
    }
    RtlStringCbPrintfW(endpoint->name, kNameBytes, u"%s %s", product, endpointName);
}

void NamePairEndpoint(WaveEndpoint* endpoint, PCWSTR product, bool capture, ULONG first, ULONG last)
{
    product = OrEmpty(product);
    const PCWSTR stereo = capture ? u"%s %s Stereo In %d-%d" : u"%s %s Stereo Out %d-%d";
    const PCWSTR shorter = capture ? u"%s %s In %d-%d" : u"%s %s Out %d-%d";
    const PCWSTR shortest = capture ? u"%s In %d-%d" : u"%s Out %d-%d";
    // For capture channels 3 to 4 the chain is maker word, product, then Stereo In 3-4; next the
    // same without Stereo; last without the maker word.
    if (Fits(RtlStringCbPrintfW(endpoint->name, kNameBytes, stereo, kMakerWord, product, first,
                                last))) {
        return;
    }
    if (Fits(RtlStringCbPrintfW(endpoint->name, kNameBytes, shorter, kMakerWord, product, first,
                                last))) {
        return;
    }
    RtlStringCbPrintfW(endpoint->name, kNameBytes, shortest, product, first, last);
}

void NameMultichannelEndpoint(WaveEndpoint* endpoint, PCWSTR product, bool capture)
{
    product = OrEmpty(product);
    const PCWSTR full = capture ? u"%s %s Multichannel In" : u"%s %s Multichannel Out";
    const PCWSTR shorter = capture ? u"%s %s Multi In" : u"%s %s Multi Out";
    const PCWSTR shortest = capture ? u"%s Multi In" : u"%s Multi Out";
    if (Fits(RtlStringCbPrintfW(endpoint->name, kNameBytes, full, kMakerWord, product))) {
        return;
    }
    if (Fits(RtlStringCbPrintfW(endpoint->name, kNameBytes, shorter, kMakerWord, product))) {
        return;
    }
    RtlStringCbPrintfW(endpoint->name, kNameBytes, shortest, product);
}
