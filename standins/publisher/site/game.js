// The game page's small game: a shield catches falling gold and dodges fire. Every action plays
// a short tone through Web Audio, so the box's mute button has something to silence.
(function () {
  'use strict';
  var site = window.korvathSite;
  var T = site.T;
  var game = site.gameOf(site.query.get('gameid'));
  var server = site.serverOf(site.query.get('server'));
  var canvas = document.getElementById('field');
  var draw = canvas.getContext('2d');
  var W = canvas.width, H = canvas.height;
  var audio = null;
  var state = { running: false, over: false, x: W / 2, left: false, right: false, score: 0,
                lives: 3, drops: [], next: 0, last: 0 };

  document.getElementById('game-title').textContent = game.name;
  document.getElementById('game-server').textContent = server.name;

  function tone(frequency, ms, type, slide) {
    if (!audio) {
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context)
        return;
      audio = new Context();
    }
    if (audio.state === 'suspended')
      audio.resume();
    var now = audio.currentTime;
    var osc = audio.createOscillator();
    var gain = audio.createGain();
    osc.type = type || 'square';
    osc.frequency.setValueAtTime(frequency, now);
    if (slide)
      osc.frequency.exponentialRampToValueAtTime(slide, now + ms / 1000);
    gain.gain.setValueAtTime(0.12, now);
    gain.gain.exponentialRampToValueAtTime(0.001, now + ms / 1000);
    osc.connect(gain).connect(audio.destination);
    osc.start(now);
    osc.stop(now + ms / 1000);
  }
  var sounds = {
    click: function () { tone(440, 60, 'square'); },
    start: function () { tone(330, 120, 'triangle', 660); setTimeout(function () { tone(660, 160, 'triangle', 990); }, 120); },
    gold: function () { tone(880, 90, 'square', 1320); },
    burn: function () { tone(220, 220, 'sawtooth', 80); },
    over: function () { tone(330, 400, 'triangle', 110); }
  };

  function start() {
    state.running = true;
    state.over = false;
    state.score = 0;
    state.lives = 3;
    state.drops = [];
    sounds.start();
    fetch('/_record/game', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                             body: JSON.stringify({ event: 'start', game: game.id,
                                                    server: server.sid }) }).catch(function () {});
  }
  function press() {
    if (!state.running)
      start();
    else
      sounds.click();
  }

  function step(dt) {
    var speed = 0.45 * dt;
    if (state.left)
      state.x = Math.max(50, state.x - speed);
    if (state.right)
      state.x = Math.min(W - 50, state.x + speed);
    state.next -= dt;
    if (state.next <= 0) {
      state.next = 500 + Math.random() * 500;
      state.drops.push({ x: 30 + Math.random() * (W - 60), y: -20, fire: Math.random() < 0.3,
                         v: 0.12 + Math.random() * 0.1 + state.score / 4000 });
    }
    state.drops = state.drops.filter(function (d) {
      d.y += d.v * dt;
      if (d.y > H - 50 && d.y < H - 20 && Math.abs(d.x - state.x) < 55) {
        if (d.fire) {
          state.lives -= 1;
          sounds.burn();
        } else {
          state.score += 10;
          sounds.gold();
        }
        return false;
      }
      if (d.y > H + 20) {
        if (!d.fire)
          tone(160, 70, 'triangle');
        return false;
      }
      return true;
    });
    if (state.lives <= 0) {
      state.running = false;
      state.over = true;
      sounds.over();
    }
    document.getElementById('score').textContent = state.score;
    document.getElementById('lives').textContent = state.lives;
  }

  function paint() {
    var sky = draw.createLinearGradient(0, 0, 0, H);
    sky.addColorStop(0, '#2b1230');
    sky.addColorStop(1, '#0d0b12');
    draw.fillStyle = sky;
    draw.fillRect(0, 0, W, H);
    draw.fillStyle = '#15131a';
    draw.beginPath();
    draw.moveTo(0, H);
    [[0, 380], [120, 330], [220, 370], [360, 300], [500, 360], [640, 320], [800, 370], [800, H]]
        .forEach(function (p) { draw.lineTo(p[0], p[1]); });
    draw.fill();
    state.drops.forEach(function (d) {
      draw.beginPath();
      draw.fillStyle = d.fire ? '#ff6a2b' : '#f0c266';
      draw.arc(d.x, d.y, d.fire ? 11 : 9, 0, Math.PI * 2);
      draw.fill();
      if (d.fire) {
        draw.fillStyle = '#ffd36b';
        draw.beginPath();
        draw.arc(d.x, d.y + 3, 5, 0, Math.PI * 2);
        draw.fill();
      }
    });
    // The shield, in the logo's colours.
    draw.save();
    draw.translate(state.x, H - 40);
    draw.fillStyle = '#c8343b';
    draw.strokeStyle = '#f0c266';
    draw.lineWidth = 3;
    draw.beginPath();
    draw.moveTo(-50, -12);
    draw.lineTo(50, -12);
    draw.lineTo(42, 8);
    draw.quadraticCurveTo(0, 26, -42, 8);
    draw.closePath();
    draw.fill();
    draw.stroke();
    draw.restore();
    if (!state.running) {
      draw.fillStyle = 'rgba(0, 0, 0, .55)';
      draw.fillRect(0, 0, W, H);
      draw.fillStyle = '#fff';
      draw.textAlign = 'center';
      draw.font = 'bold 30px Tahoma, "DejaVu Sans", sans-serif';
      draw.fillText(state.over ? T('Oyun bitti: ', 'Game over: ') + state.score
                               : game.name, W / 2, H / 2 - 10);
      draw.font = '16px Tahoma, "DejaVu Sans", sans-serif';
      draw.fillStyle = '#f0c266';
      draw.fillText(T('Başlamak için tıkla', 'Click to start'), W / 2, H / 2 + 24);
    }
  }

  function frame(time) {
    var dt = Math.min(50, time - (state.last || time));
    state.last = time;
    if (state.running)
      step(dt);
    paint();
    requestAnimationFrame(frame);
  }

  canvas.addEventListener('mousemove', function (event) {
    var box = canvas.getBoundingClientRect();
    state.x = Math.max(50, Math.min(W - 50, (event.clientX - box.left) * W / box.width));
  });
  canvas.addEventListener('mousedown', press);
  document.addEventListener('keydown', function (event) {
    if (event.key === 'ArrowLeft')
      state.left = true;
    else if (event.key === 'ArrowRight')
      state.right = true;
    else if (event.key === ' ') {
      event.preventDefault();
      press();
    }
  });
  document.addEventListener('keyup', function (event) {
    if (event.key === 'ArrowLeft')
      state.left = false;
    else if (event.key === 'ArrowRight')
      state.right = false;
  });
  requestAnimationFrame(frame);
})();
