import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, renderWith, settle } from '../test_support/fake_services';
import { SignInScreen } from './SignInScreen';

afterEach(cleanup);

function fill(email: string, password: string) {
  fireEvent.input(screen.getByLabelText('Email'), { target: { value: email } });
  fireEvent.input(screen.getByLabelText('Password'), { target: { value: password } });
}
const submit = () => fireEvent.submit(screen.getByRole('button', { name: 'Sign in' }).closest('form')!);

describe('SignInScreen', () => {
  it('signs in with the trimmed email and the password as typed', async () => {
    const { services } = fakeServices();
    renderWith(services, <SignInScreen initialError={null} />);
    fill('  me@example.com ', ' secret ');
    submit();
    await settle();
    expect(services.session.passwordSignIn).toHaveBeenCalledWith('me@example.com', ' secret ');
  });

  it('shows a described failure that editing clears', async () => {
    const { services } = fakeServices({
      session: {
        passwordSignIn: vi.fn(async () => Promise.reject(new Error('Invalid login credentials'))),
      },
    });
    renderWith(services, <SignInScreen initialError={null} />);
    fill('me@example.com', 'wrong');
    submit();
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('Incorrect email or password');
    fireEvent.input(screen.getByLabelText('Password'), { target: { value: 'wrong2' } });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('titles the flow’s described message by its own wording', () => {
    const { services } = fakeServices();
    renderWith(services, <SignInScreen initialError="Sign in again to continue using Kelvo Time on this device." />);
    expect(screen.getByRole('alert').textContent).toContain('Session expired');
  });

  it('emails a sign-in link and says where to find it', async () => {
    const { services } = fakeServices();
    renderWith(services, <SignInScreen initialError={null} />);
    fireEvent.input(screen.getByLabelText('Email'), { target: { value: 'me@example.com' } });
    fireEvent.click(screen.getByRole('button', { name: 'Email me a sign-in link' }));
    await settle();
    expect(services.session.sendMagicLink).toHaveBeenCalledWith('me@example.com');
    expect(screen.getByRole('status').textContent).toContain('me@example.com');
    expect(services.session.passwordSignIn).not.toHaveBeenCalled();
  });
});
