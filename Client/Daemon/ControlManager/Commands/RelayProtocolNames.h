/*
 * Holds the fixed texts that relay exchanges are built from and matched against, as constants with
 * no code of their own. A request names its type under the RequestType key and adds further keys,
 * a reply carries a status text, and headers carry registration, command and connection data. The
 * inline constexpr arrays have one definition however many sources include them, and sizeof counts
 * the closing zero. Compare contents, as through std::string_view, because == between two arrays
 * compares addresses. A changed value changes what goes over the wire.
 */
#pragma once
// The vocabulary of the agent's exchanges with its relays: query keys, request types, reply
// status texts, header names and relay-chain tokens. Relays compare these texts byte for byte,
// with their letter case and blanks, so every exchange takes them from here and none writes
// one inline.

// Query keys of the relay programs' requests.
inline constexpr char cREQUESTTYPE_STRING[] = "RequestType";
inline constexpr char cBODY_STRING[] = "Body";
// Argument is also the beginning of Argument1MV and Argument2, so keys have to be matched whole: a
// prefix test for this one would accept all three.
inline constexpr char cARGUMENT_STRING[] = "Argument";
inline constexpr char cARGUMENT1MV_STRING[] = "Argument1MV";
inline constexpr char cARGUMENT2_STRING[] = "Argument2";
inline constexpr char cCOMPUTERID_STRING[] = "ComputerID";
inline constexpr char cPARENTID_STRING[] = "ParentID";
inline constexpr char cSEQUENCE_NUMBER[] = "SequenceNumber";
inline constexpr char cRELAYPATH_STRING[] = "RelayPath";
// Ends with the full text of the SequenceNumber key, so a plain substring search for that key in a
// query also hits this one.
inline constexpr char cPINGSEQUENCENUMBER_STRING[] = "PingSequenceNumber";
inline constexpr char cCLIENTVERSION_STRING[] = "ClientVersion";
inline constexpr char cMAXCHILDREN_STRING[] = "MaxChildren";
inline constexpr char cMAXRELAYCHILDREN_STRING[] = "MaxRelayChildren";
inline constexpr char cISRELAY_STRING[] = "IsRelay";
inline constexpr char cMINHOPS_STRING[] = "MinHops";
inline constexpr char cMAXHOPS_STRING[] = "MaxHops";
inline constexpr char cROOT_STRING[] = "Root";
inline constexpr char cADAPTER_INFO[] = "AdapterInfo";
// The value is spelled Ipv6, with small p and v, unlike the constant's name; IPv6 or IPV6 would
// not match.
inline constexpr char cADAPTER_INFO_IPV6[] = "AdapterIpv6";
inline constexpr char cMINRELAYVERSION_STRING[] = "MinRelayVersion";
inline constexpr char cCANHANDLEMVPINGS_STRING[] = "CanHandleMVPings";
inline constexpr char cFORWARDTOSERVERS_STRING[] = "ForwardToServers";
inline constexpr char cDESTSERVER_STRING[] = "DestinationServer";
inline constexpr char cWOLSUBNET_STRING[] = "WOLSubnet";
inline constexpr char cWOLPAYLOAD_STRING[] = "WOLPayload";
inline constexpr char cREQUIRESPROXY_STRING[] = "RequiresProxy";
inline constexpr char cRELAYVERSION_STRING[] = "RelayVersion";
inline constexpr char cPUSHNOTIFICATION_TYPE_STRING[] = "PushNotifyType";
inline constexpr char cPUSHNOTIFICATION_PAYLOAD_STRING[] = "PushNotifyPayload";
inline constexpr char cPUSHNOTIFICATION_LAST_HASH[] = "LastPayloadHash";

// Request types: values of the request-type key.
inline constexpr char cNOTIFYALLCLIENTS_STRING[] = "NotifyAllClients";
inline constexpr char cNOTIFYCLIENT_STRING[] = "NotifyClient";
inline constexpr char cREGISTERME_STRING[] = "RegisterMe";
// Begins with the whole of RegisterMe, while BulkRegisterMe and InvalidateAndReRegisterMe end with
// it, so request types need a comparison over their full length.
inline constexpr char cREGISTERME60_STRING[] = "RegisterMe60";
inline constexpr char cBULKREGISTERME_STRING[] = "BulkRegisterMe";
inline constexpr char cDOWNLOADAVAILABLE_STRING[] = "DownloadAvailable";
inline constexpr char cVERSION_STRING[] = "Version";
inline constexpr char cGETCOMPUTERID_STRING[] = "GetComputerID";
inline constexpr char cISDESCENDANT_STRING[] = "IsDescendant";
inline constexpr char cINVALIDATEANDREREGISTERME_STRING[] = "InvalidateAndReRegisterMe";
inline constexpr char cFETCHCOMMANDS_STRING[] = "FetchCommands";
// The value begins with Update, the reverse of the word order in the constant's name.
inline constexpr char cSEQUENCEUPDATE_STRING[] = "UpdateSequenceNumbers";
inline constexpr char cREPLICATE_STRING[] = "Replicate";
inline constexpr char cTRIGGERREPLICATE_STRING[] = "TriggerReplicate";
inline constexpr char cPUSHNOTIFICAATION_STRING[] = "PushNotification";

// Status texts of replies.
inline constexpr char cSUCCESS_STRING[] = "Success";
// The blanks belong to the text: InvalidSequenceNumber, run together like the neighbouring texts,
// would be a different status.
inline constexpr char cINVALIDSEQUENCENUMBER_STRING[] = "Invalid Sequence Number";
inline constexpr char cRELAYREJECTCLIENT_STRING[] = "RelayRejectClient";
inline constexpr char cTOOMANYCHILDRELAYS_STRING[] = "TooManyChildRelays";
// Shares its first twelve characters, TooManyChild, with TooManyChildRelays, so a comparison cut
// off there cannot tell the two statuses apart.
inline constexpr char cTOOMANYCHILDREN_STRING[] = "TooManyChildren";
inline constexpr char cMISSINGSIGNATURE_STRING[] = "Client Signature Required";
inline constexpr char cINVALIDSIGNATURE_STRING[] = "Invalid Registration Signature";

// Header names of registration and of the relay's replies, and the relay's control-server record.
inline constexpr char cREGISTRATIONHEADER_PREFIX[] = "x-zelnor-itclient";
// From here to the relay-chain header the names start with the prefix above, but each is written
// out in full, since a literal cannot be joined to a named array. Changing the prefix constant
// therefore leaves these names as they are; they have to be edited with it.
inline constexpr char cSIGNATURE_HEADER[] = "x-zelnor-itclient-register-signature";
inline constexpr char cDATA_MAC_HEADER[] = "x-zelnor-itclient-register-mac-list";
inline constexpr char cHARDWARE_INFO_HEADER[] = "x-zelnor-itclient-register-hardware-info";
inline constexpr char cHARDWARE_TYPE_HEADER[] = "x-zelnor-itclient-register-hardware-type";
inline constexpr char cAD_ID_HEADER[] = "x-zelnor-itclient-register-ad-id";
inline constexpr char cGETCOMPUTERIDRESULT_HEADER[] = "x-zelnor-itclient-getcomputerid-result";
inline constexpr char cISDESCENDANTRESULT_HEADER[] = "x-zelnor-itclient-isdescendant-result";
inline constexpr char cRELAYCHAIN_HEADER[] = "x-zelnor-itclient-relay-chain";
inline constexpr char cRELAYCONTROLSERVER_HEADER[] = "__Relay_Control_Server1";

// Header names of the relay's commands.
inline constexpr char cREGISTERCOMMAND_HEADER[] = "x-zln-command-register";
inline constexpr char cREFRESHCOMMAND_HEADER[] = "x-zln-command-forcerefresh";
inline constexpr char cRESENDCOMMAND_HEADER[] = "x-zln-command-resendreport";
inline constexpr char cSITEVERSION_HEADER[] = "x-zln-command-siteversion";
// Differs from the header above by the two letters ha before siteversion, so a test on the ending
// siteversion accepts both.
inline constexpr char cHASITEVERSION_HEADER[] = "x-zln-command-hasiteversion";
inline constexpr char cPUSHNOTIFICATION_HEADER[] = "x-zln-command-pushnotification";
inline constexpr char cADAPTERINFO_HEADER[] = "x-zln-wakeonlan-adapterinfo";

// Header names of the persistent relay connection.
inline constexpr char cPERSISTENTCONNECTION_HEADER[] = "x-zln-persistent-connection";
inline constexpr char cPERSISTENTCONNECTION_ADDRESS[] = "x-zln-persistent-address";
inline constexpr char cPERSISTENTCONNECTION_SUBNET[] = "x-zln-persistent-subnet";
inline constexpr char cDMZPERSISTENT_HEADER[] = "x-zln-dmz-persistent-header";
inline constexpr char cREALADDRDMZPERSISTENT_HEADER[] = "x-zln-dmz-address";

// The format version of sequence-number updates.
inline constexpr char cSEQUENCEUPDATEVERSION_STRING[] = "ZLNSequenceUpdate 1.0";

// Tokens of the relay chain a registration reply describes.
inline constexpr char cRELAYCHAIN_DIVIDER[] = " - ";
inline constexpr char cRELAYCHAIN_SUCCESS[] = "S";
inline constexpr char cRELAYCHAIN_FAIL[] = "F";
inline constexpr char cRELAYCHAIN_DIVIDER_NODE[] = ":";
inline constexpr char cRELAYCHAIN_COMPUTER_NAME_OPEN[] = "(";
inline constexpr char cRELAYCHAIN_COMPUTER_NAME_CLOSE[] = ")";
// Only the letter case separates this s, a server node, from the S that marks success. Folding the
// chain to one case before reading it would merge the two meanings.
inline constexpr char cRELACHAIN_NODE_SERVER[] = "s";
inline constexpr char cRELACHAIN_NODE_RELAY[] = "r";
inline constexpr char cRELACHAIN_NODE_CLIENT[] = "c";
