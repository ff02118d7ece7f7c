/*
 * Sends one finished message through an SMTP relay with libcurl. SendMail checks the relay and the
 * addresses first, so a bad envelope is refused before libcurl is touched, then sets up one
 * transfer that draws the message through ReadMessage. The call blocks until the transfer ends or
 * times out, and the error text is written only on failure.
 */
#include "platform/mail/smtp_client.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace zarvel::host {
namespace {

struct Reader {
  const std::string* message;
  size_t offset = 0;
};

// Hands libcurl the next piece, at most size * count bytes. With a 4096-byte buffer, 10000 bytes
// go as 4096, 4096 and 1808; the 0 after that marks the end.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  Reader* reader = static_cast<Reader*>(user);
  size_t left = reader->message->size() - reader->offset;
  size_t n = std::min(left, size * count);
  std::memcpy(buffer, reader->message->data() + reader->offset, n);
  reader->offset += n;
  return n;
}

// The global set-up must run once before any transfer, even when several threads send their first
// mail together.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool IsMailAddress(const std::string& address) {
  size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size()) return false;
  // Refusing control characters, blanks and angle brackets keeps an address from breaking out of
  // the "<...>" it is sent in. The bytes are unsigned, so those from 0x80 up do not count as below
  // a blank.
  for (unsigned char c : address)
    if (c <= ' ' || c == 0x7F || c == '<' || c == '>' || c == ',' || c == '"') return false;
  return true;
}

DWORD SendMail(const SmtpEnvelope& envelope, const std::string& message,
               std::string* error_text) {
  if (!StartsWith(envelope.relay, "smtp://") && !StartsWith(envelope.relay, "smtps://")) {
    *error_text = "the relay " + envelope.relay + " is not an smtp:// or smtps:// address";
    return ERROR_INVALID_PARAMETER;
  }
  if (envelope.to.empty()) {
    *error_text = "no recipient";
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<const std::string*> addresses = {&envelope.from};
  for (const std::string& to : envelope.to) addresses.push_back(&to);
  for (const std::string* a : addresses)
    if (!IsMailAddress(*a)) {
      *error_text = "\"" + *a + "\" is not a mail address";
      return ERROR_INVALID_PARAMETER;
    }
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    *error_text = "libcurl could not start";
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const std::string from = "<" + envelope.from + ">";
  curl_slist* recipients = nullptr;
  for (const std::string& to : envelope.to)
    recipients = curl_slist_append(recipients, ("<" + to + ">").c_str());
  // The reader, the recipient list and the error buffer are used by libcurl during the transfer,
  // so they must outlive curl_easy_perform.
  Reader reader{&message};
  char errors[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, envelope.relay.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, envelope.timeout_seconds);
  // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
  CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  // The error buffer stays empty when libcurl has no detail to give; the general text for the code
  // is used then.
  if (result == CURLE_OK) return ERROR_SUCCESS;
  *error_text = errors[0] != '\0' ? errors : curl_easy_strerror(result);
  return ERROR_NOT_CONNECTED;
}

}  // namespace zarvel::host
