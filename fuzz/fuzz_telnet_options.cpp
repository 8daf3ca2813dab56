// The stream of a serial device server speaking the Telnet COM-port option (RFC 2217): the
// decoder that splits the line's data from option commands, and the negotiator that answers
// the server's requests.
//
// Input: one byte giving where the stream is cut in two (the second read of the socket), then
// the stream. Properties: cut anywhere, the stream decodes to the same data and events; the
// data is never longer than the stream, and the data of a stream without IAC is the stream;
// data escaped by the client decodes back to itself; a subnegotiation never carries more than
// the decoder's cap; the negotiator's answers are bounded by the requests (each answer is one
// three-byte command for one request) and only ever concern the options asked about.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "link/telnet_options.h"

namespace {

std::vector<QByteArray> seeds() {
    using fuzz::hex;
    return {
        fuzz::with_byte(3, hex("0103020005DC")),
        fuzz::with_byte(2, hex("FFFD2CFFFB00FFFB03FFFD01")),
        fuzz::with_byte(5, hex("FFFA2C650001C200FFF0")),
        fuzz::with_byte(7, hex("FFFA2C6500FFFF0000FFF07E")),
        fuzz::with_byte(1, hex("AAFFFF55FFF1FFF9")),
        fuzz::with_byte(4, hex("FFFA2C6A60FFF0FFFA2C6B00FFF0")),
        fuzz::with_byte(0, hex("FFFA2C65FFFD03")),
    };
}

struct Decoded {
    QByteArray data;
    std::vector<telnet::Event> events;
};

Decoded decode(const QByteArray& a, const QByteArray& b) {
    telnet::Decoder d;
    Decoded out;
    d.feed(a, &out.data, &out.events);
    d.feed(b, &out.data, &out.events);
    return out;
}

bool same(const Decoded& x, const Decoded& y) {
    if (x.data != y.data || x.events.size() != y.events.size())
        return false;
    for (std::size_t i = 0; i < x.events.size(); ++i)
        if (x.events[i].kind != y.events[i].kind || x.events[i].option != y.events[i].option ||
            x.events[i].payload != y.events[i].payload)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int cut_byte = in.byte();
    const QByteArray stream = in.rest();
    const int cut = stream.isEmpty() ? 0 : cut_byte % (stream.size() + 1);

    const Decoded whole = decode(stream, QByteArray());
    const Decoded split = decode(stream.left(cut), stream.mid(cut));
    FUZZ_EXPECT(same(whole, split));
    FUZZ_EXPECT(whole.data.size() <= stream.size());
    if (!stream.contains(static_cast<char>(telnet::kIac)))
        FUZZ_EXPECT(whole.data == stream && whole.events.empty());
    for (const telnet::Event& e : whole.events)
        FUZZ_EXPECT(e.payload.size() <= telnet::Decoder::kMaxSubnegotiation);

    // What the client sends as data comes back as that data.
    const Decoded echoed = decode(telnet::escape(stream), QByteArray());
    FUZZ_EXPECT(echoed.data == stream && echoed.events.empty());

    telnet::Negotiator n;
    QByteArray answers = n.opening_requests();
    const int opening = answers.size();
    int requests = 0;
    for (const telnet::Event& e : whole.events) {
        if (e.kind == telnet::Event::Kind::Subnegotiation)
            continue;
        ++requests;
        const QByteArray a = n.answer(e);
        FUZZ_EXPECT(a.isEmpty() ||
                    (a.size() == 3 && static_cast<unsigned char>(a[0]) == telnet::kIac &&
                     static_cast<unsigned char>(a[2]) == e.option));
        answers += a;
    }
    FUZZ_EXPECT(answers.size() - opening <= 3 * requests);
    return 0;
}
