// The processor travels inside the page script and is handed to the audio
// worklet as a data: URL, so the page needs no separate asset for it.
// The processor source is kept ASCII, which is what btoa accepts.
export function moduleDataUrl(source) {
  return 'data:text/javascript;base64,' + btoa(source);
}
