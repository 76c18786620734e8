// Feeds arbitrary bytes to both decoders of the standard method encoding, as
// a method call and as a reply envelope. Neither may throw or crash, and
// whatever one accepts must encode again into bytes that decode to the same
// encoding: the host and the module rely on both directions agreeing.
#include <support/standard_method_codec.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkCall(const QByteArray &bytes)
{
    const auto call = tavrin::decodeMethodCall(bytes);
    if (!call)
        return;
    const QByteArray encoded = tavrin::encodeMethodCall(call->method, call->argument);
    const auto again = tavrin::decodeMethodCall(encoded);
    if (!again || tavrin::encodeMethodCall(again->method, again->argument) != encoded)
        std::abort();
}

void checkEnvelope(const QByteArray &bytes)
{
    const auto result = tavrin::decodeReplyEnvelope(bytes);
    if (!result)
        return;
    const QByteArray encoded = tavrin::encodeReplyEnvelope(*result);
    const auto again = tavrin::decodeReplyEnvelope(encoded);
    if (!again || tavrin::encodeReplyEnvelope(*again) != encoded)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkCall(bytes);
    checkEnvelope(bytes);
    return 0;
}
