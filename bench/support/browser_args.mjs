// The switches the program's browser manager starts a headless account's browser with, for the
// Node references that must run the very same kind of browser.
export const browserArgs = [
  '--headless=new', '--no-first-run', '--no-default-browser-check', '--disable-web-security', '--test-type',
  '--no-sandbox', '--mute-audio', '--disable-sync', '--disable-notifications', '--disable-infobars',
  '--disable-session-crashed-bubble', '--hide-crash-restore-bubble', '--use-mock-keychain',
  '--password-store=basic', '--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding', '--disable-background-networking', '--disable-component-update',
  '--disable-quic',
];
