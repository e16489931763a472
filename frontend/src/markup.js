// The card's fixed markup. Nothing in here comes from outside the page: window
// titles and other native text are only ever set later as text.
import { VERSION } from './version.js';

export const CARD_MARKUP = `
<div class="card">
  <div class="titlebar">
    <span id="brand" class="brand"><span class="brand-d">D</span><span class="brand-p">P</span></span>
    <div class="titlebar-btns">
      <button id="btn-settings" class="icon-btn" title="Settings" aria-label="Settings">\u2699</button>
      <button id="btn-quit" class="icon-btn danger" title="Quit" aria-label="Quit">\u00d7</button>
    </div>
  </div>
  <div id="view-timer" class="body">
    <div class="clockrow"><div id="clock" class="clock">25:00</div><div id="phase" class="phase">IDLE</div><div id="set-dots" class="set-dots hidden" role="img"></div></div>
    <div class="wordmark-row"><span class="wordmark">DuskPane</span><span id="today" class="today hidden"><span id="today-shown" aria-hidden="true"></span><span id="today-spoken" class="sr-only"></span></span></div>
    <div id="goal" class="goal hidden"><div id="goal-bar" class="goal-bar" role="progressbar" aria-label="Daily focus goal" aria-valuemin="0" aria-valuemax="3600" aria-valuenow="0"><div id="goal-fill" class="goal-fill"></div></div><span id="goal-figures" class="goal-text" aria-hidden="true"></span><span id="goal-streak" class="goal-text goal-streak hidden"></span></div>
    <div id="away-note" class="session-note away-note hidden" role="status"></div>
    <div id="target" class="target" role="button" tabindex="0"><span class="dot"></span><span id="target-title" class="title">No window picked \u2014 click to choose</span></div>
    <div id="switcher" class="switcher hidden"><span class="dur-label">Kept</span><div id="switcher-chips" class="chips"></div></div>
    <div class="row"><button id="btn-start" class="btn primary">Start</button><button id="btn-pause" class="btn">Pause</button><button id="btn-stop" class="btn">Stop</button></div>
    <div id="row-durations">
      <div class="dur-row"><span id="label-work" class="dur-label">Focus</span><div id="chips-work" class="chips" role="group" aria-labelledby="label-work"></div></div>
      <div class="dur-row"><span id="label-break" class="dur-label">Break</span><div id="chips-break" class="chips" role="group" aria-labelledby="label-break"></div></div>
    </div>
    <div id="sound-section">
      <div id="sound-pick-row" class="toggle-row"><span>Sound</span><select id="snd-select" class="select" aria-label="Sound"></select></div>
      <div id="sound-vol-row" class="toggle-row"><span id="sound-label">Volume</span><input type="range" id="snd-volume" class="volume-slider" min="0" max="100" step="1" aria-label="Volume"></div>
    </div>
  </div>
  <div id="view-settings" class="settings hidden">
    <span id="btn-back" class="back-link" role="button" tabindex="0">\u2190 back</span>
    <div class="settings-title">Timer lengths</div>
    <div class="toggle-row"><span>Focus</span><span class="num-field"><input type="number" id="in-work" class="num" min="1" max="180" step="1" aria-label="Focus minutes"><span class="unit">min</span></span></div>
    <div class="toggle-row"><span>Break</span><span class="num-field"><input type="number" id="in-break" class="num" min="1" max="60" step="1" aria-label="Break minutes"><span class="unit">min</span></span></div>
    <div class="toggle-row"><span id="label-long-every">Long break every</span><select id="sel-long-every" class="select" aria-labelledby="label-long-every"></select></div>
    <div id="row-long-min" class="toggle-row hidden"><span>Long break</span><span class="num-field"><input type="number" id="in-long" class="num" min="10" max="30" step="1" aria-label="Long break minutes"><span class="unit">min</span></span></div>
    <div class="toggle-row"><span id="label-goal">Daily focus goal</span><select id="sel-goal" class="select" aria-labelledby="label-goal"></select></div>
    <div class="settings-title">Behavior</div>
    <div class="toggle-row"><span>Auto-dim when work starts</span><button id="tg-autofocus" class="switch" role="switch" aria-checked="false" aria-label="Auto-dim when work starts"></button></div>
    <div class="toggle-row"><span>Lift dimming on break</span><button id="tg-lift" class="switch" role="switch" aria-checked="false" aria-label="Lift dimming on break"></button></div>
    <div class="toggle-row"><span id="chime-label">Chime at each end</span><span class="range-field"><input type="range" id="in-chime" class="volume-slider chime-slider" min="0" max="100" step="1" aria-label="Chime volume"><button id="tg-chime" class="switch" role="switch" aria-checked="true" aria-labelledby="chime-label"></button></span></div>
    <div class="toggle-row"><span id="lock-label">Pause when the screen locks</span><button id="tg-lock" class="switch" role="switch" aria-checked="true" aria-labelledby="lock-label"></button></div>
    <div class="toggle-row"><span id="label-idle">Pause when away (no input)</span><select id="sel-idle" class="select" aria-labelledby="label-idle"></select></div>
    <div id="idle-session-note" class="session-note hidden">On this Wayland session DuskPane cannot see your input to other programs, so it cannot tell when you are away.</div>
    <div class="toggle-row"><span>Mute notification banners</span><button id="tg-mute" class="switch" role="switch" aria-checked="false" aria-label="Mute notification banners"></button></div>
    <div class="toggle-row"><span id="login-label">Start at login</span><button id="tg-login" class="switch" role="switch" aria-checked="false" aria-labelledby="login-label"></button></div>
    <div class="toggle-row"><span id="login-tray-label">Start in the notification area</span><button id="tg-login-tray" class="switch" role="switch" aria-checked="false" aria-labelledby="login-tray-label"></button></div>
    <div id="login-tray-note" class="session-note hidden"></div>
    <div class="toggle-row"><span id="close-tray-label">Close button hides to the notification area</span><button id="tg-close-tray" class="switch" role="switch" aria-checked="false" aria-labelledby="close-tray-label"></button></div>
    <div id="close-tray-note" class="session-note hidden">No notification icon on this desktop, so \u00d7 still quits.</div>
    <div id="login-note" class="session-note hidden">Turned off in Task Manager (Startup apps): turn DuskPane on there to start it with Windows.</div>
    <div class="toggle-row"><span>Dim strength</span><span class="range-field"><input type="range" id="in-dim" class="volume-slider dim-slider" min="40" max="90" step="1" aria-label="Dim strength"><span id="dim-value" class="unit">67 %</span></span></div>
    <div class="toggle-row"><span class="dim">Clear picked window</span><button id="btn-clear-target" class="icon-btn" title="Clear target" aria-label="Clear target">\u21bb</button></div>
    <div class="settings-title">Shortcuts</div>
    <div id="settings-session-note" class="session-note hidden">On this Wayland session only X11 programs can be kept and dimmed around, and these shortcuts act only while an X11 window has the focus.</div>
    <div class="toggle-row"><span class="hk-label"><span>Start / Pause</span><button id="hk-startpause-keys" class="hk-combo" type="button" aria-pressed="false" aria-label="Change the Start / Pause shortcut, now Ctrl+Alt+Space">Ctrl+Alt+Space</button><span id="hk-startpause-taken" class="hk-taken hidden">taken</span><span id="hk-startpause-keys-note" class="hk-keys-note hidden"></span></span><button id="tg-hk-startpause" class="switch" role="switch" aria-checked="true" aria-label="Shortcut Ctrl+Alt+Space for Start and Pause"></button></div>
    <div class="toggle-row"><span class="hk-label"><span>Dim on / off</span><button id="hk-dim-keys" class="hk-combo" type="button" aria-pressed="false" aria-label="Change the Dim on / off shortcut, now Ctrl+Alt+D">Ctrl+Alt+D</button><span id="hk-dim-taken" class="hk-taken hidden">taken</span><span id="hk-dim-keys-note" class="hk-keys-note hidden"></span></span><button id="tg-hk-dim" class="switch" role="switch" aria-checked="true" aria-label="Shortcut Ctrl+Alt+D to lift or bring back the dimming"></button></div>
    <div class="settings-title" id="week-title">Last 7 days</div>
    <div id="week" class="week"><svg id="week-chart" class="week-chart" viewBox="0 0 272 52" aria-hidden="true" focusable="false"></svg><ul id="week-list" class="sr-only" aria-labelledby="week-title"></ul></div>
    <div class="toggle-row"><span id="export-note" class="dim export-note"></span><button id="btn-export" class="btn export-btn">Export history</button></div>
    <div id="settings-footer" class="settings-footer">DuskPane ${VERSION} \u00b7 MIT License</div>
  </div>
  <div id="view-picker" class="picker hidden">
    <div class="picker-header"><span class="picker-title">Select windows to keep</span><button id="btn-picker-cancel" class="icon-btn" title="Cancel (Esc)" aria-label="Cancel (Esc)">\u00d7</button></div>
    <div id="picker-session-note" class="session-note hidden">On this Wayland session only X11 programs are listed: only they can be kept and dimmed around.</div>
    <div id="picker-grid" class="picker-grid"></div>
    <button id="btn-picker-confirm" class="btn primary picker-confirm" disabled>Select windows</button>
  </div>
  <div id="resize-grip" class="resize-grip" title="Drag to resize"></div>
  <div id="announce" class="sr-only" role="status" aria-live="polite" aria-atomic="true"></div>
</div>`;

export const SOUND_CHOICES = [
  ['none', 'None'],
  ['brown', 'Brown noise'],
  ['rain', 'Rain'],
  ['ocean', 'Ocean'],
  ['stream', 'Stream'],
];
