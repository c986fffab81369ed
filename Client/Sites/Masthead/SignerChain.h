#pragma once
// The places of the system's hierarchy in a signer's chain (leaf first, root last): the root
// last, the registrar it issued second to last, the site owner third to last. Each is borrowed
// from the stack, and null when the chain is too short.

struct stack_st_X509;
struct x509_st;

x509_st* RootCertificate(stack_st_X509* chain);
x509_st* RegistrarCertificate(stack_st_X509* chain);
x509_st* OwnerCertificate(stack_st_X509* chain);
