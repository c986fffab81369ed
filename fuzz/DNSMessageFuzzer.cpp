// DNS messages as relay lists carry them. The input is a whole message: its header, questions
// and records are read as far as they go, every name is walked, compared and rendered, and the
// record data of the known types is read. Every name that renders is written again, compressed
// into a message of its own and uncompressed, and must read back as the same name (ignoring case, as pointers
// do); the order of names must never contradict itself.

#include <string>
#include <vector>

#include "Core/Ascii/Ascii.h"
#include "Network/DNS/DNSMessage.h"
#include "Network/DNS/DNSName.h"
#include "fuzz/FuzzInput.h"

namespace {

struct ReadName {
  DNSName name;
  std::string text;
};

// The names seen so far, the rendered ones among them, and the message they are written into.
class NameChecker {
 public:
  void Check(DNSCompressedName const& compressed, ConstData message) {
    try {
      DNSName const name(compressed, message);
      std::string const text = MakeString(name);
      CompareWithPrevious(name);
      WriteAgain(name, text);
      if (m_names.size() < 16) m_names.push_back({name, text});
    } catch (BadDNSName const&) {
    }
  }

 private:
  void CompareWithPrevious(DNSName const& name) {
    for (ReadName const& other : m_names) {
      bool const less = name < other.name;
      bool const greater = other.name < name;
      bool const equal = name == other.name;
      fuzz::Check(!(less && greater), "two names are each smaller than the other");
      fuzz::Check(equal == (!less && !greater), "equality disagrees with the order");
      fuzz::Check(!equal || name == ConstData(other.text), "a name differs from the text of an equal name");
    }
  }

  void WriteAgain(DNSName const& name, std::string const& text) {
    Data const room(m_message + m_used, sizeof m_message - m_used);
    try {
      Data const rest = m_compressor.Compress(room, name, 256);
      ConstData const written(m_message, rest.begin());
      DNSName const again(DNSCompressedName(written.From(m_used)), written);
      // A pointer may lead to an earlier name that differs only in case.
      fuzz::Check(Ascii::EqualIgnoringCase(ConstData(MakeString(again)), ConstData(text)),
                  "a compressed name reads back as another name");
      fuzz::Check(again == name, "a compressed name is not equal to its original");
      m_used = static_cast<std::size_t>(rest.begin() - m_message);
    } catch (DNSNameTooLong const&) {
      // The message is full; the names written so far stay.
      m_used = sizeof m_message;
    }
    unsigned char flat[300 * 64];
    Data const rest = Data(flat, sizeof flat) << name;
    ConstData const written(flat, rest.begin());
    DNSCompressedName compressed;
    fuzz::Check((written >> compressed).empty(), "an uncompressed name does not read as one name");
    fuzz::Check(MakeString(DNSName(compressed, written)) == text,
                "an uncompressed name reads back as another");
  }

  std::vector<ReadName> m_names;
  unsigned char m_message[4096] = {};
  std::size_t m_used = DNSMessageHeader::kLength;
  DNSNameCompressor m_compressor{m_message};
};

void ReadData(DNSRecord const& record, ConstData message, NameChecker& names) {
  try {
    switch (record.type) {
      case DNSType::A:
      case DNSType::AAAA: {
        DNSIP4Or6AddressRecordData data;
        if (record.type == DNSType::AAAA) data.address = IPAddressUnified::IPv6({});
        (void)(record.data >> data);
        break;
      }
      case DNSType::PTR: {
        DNSPointerRecordData data;
        (void)(record.data >> data);
        names.Check(data.name, message);
        break;
      }
      case DNSType::SRV: {
        DNSServiceRecordData data;
        (void)(record.data >> data);
        names.Check(data.target, message);
        break;
      }
      case DNSType::TXT: {
        DNSZelnorTTLRecordData data;
        (void)(record.data >> data);
        break;
      }
      default:
        break;
    }
  } catch (BadDNSIP4Or6AddressRecordData const&) {
  } catch (BadDNSServiceRecordData const&) {
  } catch (BadDNSZelnorTTLRecordData const&) {
  } catch (BadDNSCompressedName const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  ConstData const message(data, size);
  NameChecker names;
  try {
    DNSMessageHeader header;
    ConstData rest = message >> header;
    for (unsigned i = 0; i < header.questionCount; ++i) {
      DNSQuestion question;
      rest = rest >> question;
      names.Check(question.name, message);
    }
    unsigned const records = unsigned(header.answerCount) + header.authorityCount + header.additionalCount;
    for (unsigned i = 0; i < records; ++i) {
      DNSRecord record;
      rest = rest >> record;
      names.Check(record.name, message);
      ReadData(record, message, names);
    }
  } catch (BadDNSMessageHeader const&) {
  } catch (BadDNSQuestion const&) {
  } catch (BadDNSRecord const&) {
  } catch (BadDNSCompressedName const&) {
  }
  return 0;
}
