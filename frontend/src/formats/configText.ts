/** Configuration texts are UTF-8; a byte-order mark is dropped, invalid bytes become U+FFFD. */
export function decodeConfigText(data: Uint8Array): string {
  return new TextDecoder('utf-8').decode(data);
}
