#pragma once
// The failures of reading and writing the pieces of DNS messages. Readers throw the Bad… type of
// the piece they were reading; writers throw the …TooLong type of the piece that did not fit.
// Only the name errors carry a text: a name is walked through pointers, and the text says which
// step of the walk went wrong.

#include "Core/ExceptionPL.h"
#include "Core/Exceptions/Exceptions.h"

class BadDNSMessageHeader : public DebuggableException {};
class DNSMessageHeaderTooLong : public DebuggableException {};
class BadDNSCompressedName : public DebuggableException {};
class DNSCompressedNameTooLong : public DebuggableException {};
class BadDNSQuestion : public DebuggableException {};
class DNSQuestionTooLong : public DebuggableException {};
class BadDNSRecord : public DebuggableException {};
class DNSRecordTooLong : public DebuggableException {};
class BadDNSIP4Or6AddressRecordData : public DebuggableException {};
class DNSIP4Or6AddressRecordDataTooLong : public DebuggableException {};
class BadDNSServiceRecordData : public DebuggableException {};
class DNSServiceRecordDataTooLong : public DebuggableException {};
class BadDNSZelnorTTLRecordData : public DebuggableException {};
class DNSZelnorTTLRecordDataTooLong : public DebuggableException {};
// A relay list that is not a successful, complete response.
class BadDNSReply : public DebuggableException {};

class BadDNSName : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};
class DNSNameTooLong : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};
