// The core's way to a foot switch through WebHID for one transfer sequence: report bytes out and
// in, and whether the foot switch is still there. It knows nothing of the protocol; core.js hands
// it to the core, hid.js finds the foot switches.

export function webHidAvailable() {
  return typeof navigator !== 'undefined' && 'hid' in navigator && !!navigator.hid;
}

// The core's way to one foot switch for one transfer sequence: open() first, close() after.
// Without a device, a transport that finds nothing.
export function transportFor(device) {
  if (!device) {
    return { async open() {}, openError: () => 'no foot switch chosen', attached: () => false,
             send: async () => false, clearInput: () => false, receive: async () => null, close() {} };
  }
  const waiting = [];  // input reports not yet asked for, each its report id and its data
  let wake = null;     // the pending receive()
  let gone = false;
  let stuck = false;   // a report the browser did not settle in time: nothing more is sent
  let openError = '';
  const onInput = (event) => {
    const report = new Uint8Array(event.data.byteLength + 1);
    report[0] = event.reportId;
    report.set(new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength), 1);
    if (wake) wake(report); else waiting.push(report);
  };
  const onDisconnect = (event) => {
    if (event.device !== device) return;
    gone = true;
    if (wake) wake(null);
  };
  return {
    async open() {
      try {
        if (!device.opened) await device.open();
      } catch (error) {
        openError = error.message;
      }
      device.addEventListener('inputreport', onInput);
      if (webHidAvailable()) navigator.hid.addEventListener('disconnect', onDisconnect);
    },
    openError() { return openError; },
    attached() { return !gone && !stuck && device.opened; },
    // False when the browser refused the report or did not settle it within `deadlineMs`.
    async send(reportId, payload, deadlineMs) {
      if (gone || stuck || !device.opened) return false;
      let timer = null;
      const late = new Promise((resolve) => { timer = setTimeout(() => resolve('late'), deadlineMs); });
      try {
        const settled = await Promise.race([device.sendReport(reportId, payload).then(() => 'sent'), late]);
        if (settled === 'late') stuck = true;
        return settled === 'sent';
      } catch {
        return false;
      } finally {
        clearTimeout(timer);
      }
    },
    // Forgets what came before the request it is about to answer; true when there was any.
    clearInput() {
      const any = waiting.length > 0;
      waiting.length = 0;
      return any;
    },
    receive(timeoutMs) {
      if (waiting.length > 0) return Promise.resolve(waiting.shift());
      if (gone) return Promise.resolve(null);
      return new Promise((resolve) => {
        const timer = setTimeout(() => { wake = null; resolve(null); }, timeoutMs);
        wake = (bytes) => { clearTimeout(timer); wake = null; resolve(bytes); };
      });
    },
    close() {
      device.removeEventListener('inputreport', onInput);
      if (webHidAvailable()) navigator.hid.removeEventListener('disconnect', onDisconnect);
      if (wake) wake(null);
    },
  };
}
